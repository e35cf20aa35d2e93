// Message events carried in-process: a registry of window targets keyed by never-reused ids, so a
// handle to a destroyed window stays harmless, and channels that queue sends onto the GUI thread.
#include "MessageEvent.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

// Each parameter keeps at most 8 bytes inline, so an event carries small values only. The message
// helpers below store one 32-bit value under a single name.
struct MEEvent {
    struct Param {
        uint32_t name;
        uint32_t type;
        uint32_t size;
        unsigned char bytes[8];
    };
    uint32_t eventClass = 0;
    uint32_t eventKind = 0;
    std::vector<Param> params;
};

namespace
{

// Handler ids come from the same `nextId` counter as window ids, so a handler id and a window id
// are never equal.
struct Handler {
    uintptr_t id;
    EventHandlerProc proc;
    std::vector<EventTypeSpec> types;
    void *userData;
};

struct Target {
    QObject *object = nullptr; // only compared, never dereferenced after destruction
    std::vector<Handler> handlers;
};

// `targets` and `byObject` change together under `lock`; `byObject` is what lets repeated
// `MEGetWindowTarget` calls for one object return the same id.
struct Registry {
    std::mutex lock;
    uintptr_t nextId = 1;
    std::unordered_map<uintptr_t, Target> targets;     // live targets by window id
    std::unordered_map<QObject *, uintptr_t> byObject; // live objects to their window id
};

Registry &registry()
{
    static Registry *r = new Registry; // never destroyed: sends may come during static teardown
    return *r;
}

// A `WindowRef` is the registry id cast to a pointer, not an address. A stale or made-up value
// simply misses every lookup.
uintptr_t idOf(WindowRef w)
{
    return reinterpret_cast<uintptr_t>(w);
}

} // namespace

extern "C" {

EventRef MECreateEvent(uint32_t eventClass, uint32_t eventKind)
{
    auto *e = new MEEvent;
    e->eventClass = eventClass;
    e->eventKind = eventKind;
    return e;
}

void MEReleaseEvent(EventRef event)
{
    delete event;
}

uint32_t MEGetEventClass(EventRef event)
{
    // A null event reads as class 0 and kind 0 instead of failing.
    return event ? event->eventClass : 0;
}

uint32_t MEGetEventKind(EventRef event)
{
    return event ? event->eventKind : 0;
}

int32_t MESetEventParameter(EventRef event, uint32_t name, uint32_t type, uint32_t size,
                            const void *data)
{
    // `size` must be 1 to 8: a 4-byte `uint32_t` fits, while a 16-byte value returns
    // `ME_ERR_PARAM` and leaves the event unchanged.
    if (!event || !data || size == 0 || size > sizeof(MEEvent::Param::bytes))
        return ME_ERR_PARAM;
    MEEvent::Param p{name, type, size, {}};
    std::memcpy(p.bytes, data, size);
    // Setting a name that is already present replaces that entry, type and size included, so an
    // event holds at most one parameter per name.
    auto it = std::find_if(event->params.begin(), event->params.end(),
                           [name](const MEEvent::Param &q) { return q.name == name; });
    if (it != event->params.end())
        *it = p;
    else
        event->params.push_back(p);
    return ME_NO_ERR;
}

int32_t MEGetEventParameter(EventRef event, uint32_t name, uint32_t type, uint32_t size, void *out)
{
    if (!event || !out)
        return ME_ERR_PARAM;
    for (const auto &p : event->params) {
        // Name, type and size must all match. Asking for 8 bytes of a 4-byte parameter returns
        // `ME_ERR_NO_PARAMETER` and leaves `out` untouched.
        if (p.name == name && p.type == type && p.size == size) {
            std::memcpy(out, p.bytes, size);
            return ME_NO_ERR;
        }
    }
    return ME_ERR_NO_PARAMETER;
}

WindowRef MEGetWindowTarget(QObject *window)
{
    if (!window)
        return nullptr;
    Registry &r = registry();
    uintptr_t id;
    {
        std::lock_guard<std::mutex> g(r.lock);
        auto it = r.byObject.find(window);
        if (it != r.byObject.end())
            return reinterpret_cast<WindowRef>(it->second);
        // Ids start at 1 and only grow, so a null `WindowRef` never names a target, and a
        // destroyed window's id is never given to another.
        id = r.nextId++;
        r.targets[id].object = window;
        r.byObject[window] = id;
    }
    // Direct connection: the target dies with the object, on whatever thread destroys it.
    QObject::connect(window, &QObject::destroyed, [id, window]() {
        Registry &reg = registry();
        std::lock_guard<std::mutex> g(reg.lock);
        reg.targets.erase(id);
        auto it = reg.byObject.find(window);
        if (it != reg.byObject.end() && it->second == id)
            reg.byObject.erase(it);
    });
    return reinterpret_cast<WindowRef>(id);
}

int32_t MEIsWindowAlive(WindowRef window)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    // Once the window's `destroyed` handler has run, its old id answers 0 here.
    return r.targets.count(idOf(window)) ? 1 : 0;
}

int32_t MEInstallEventHandler(WindowRef window, EventHandlerProc proc, uint32_t count,
                              const EventTypeSpec *list, void *userData, EventHandlerRef *outRef)
{
    // A count of 0 with a null list is accepted; such a handler matches no event.
    if (!proc || (count && !list))
        return ME_ERR_PARAM;
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.targets.find(idOf(window));
    if (it == r.targets.end())
        return ME_ERR_NO_TARGET;
    Handler h{r.nextId++, proc, std::vector<EventTypeSpec>(list, list + count), userData};
    it->second.handlers.push_back(h);
    if (outRef)
        *outRef = reinterpret_cast<EventHandlerRef>(h.id);
    return ME_NO_ERR;
}

int32_t MERemoveEventHandler(EventHandlerRef handler)
{
    const uintptr_t hid = reinterpret_cast<uintptr_t>(handler);
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    // Handlers are searched across every live target. A handler whose window was destroyed went
    // with its target, so removing it afterwards returns `ME_ERR_PARAM`.
    for (auto &entry : r.targets) {
        auto &hs = entry.second.handlers;
        auto it =
            std::find_if(hs.begin(), hs.end(), [hid](const Handler &h) { return h.id == hid; });
        if (it != hs.end()) {
            hs.erase(it);
            return ME_NO_ERR;
        }
    }
    return ME_ERR_PARAM;
}

int32_t MESendEventToWindow(EventRef event, WindowRef window)
{
    if (!event)
        return ME_ERR_PARAM;
    EventHandlerProc proc = nullptr;
    void *userData = nullptr;
    {
        Registry &r = registry();
        std::lock_guard<std::mutex> g(r.lock);
        auto it = r.targets.find(idOf(window));
        if (it == r.targets.end())
            return ME_ERR_NO_TARGET;
        // Only the first matching handler, in install order, is chosen; later handlers for the
        // same class and kind are not called.
        for (const auto &h : it->second.handlers) {
            bool match =
                std::any_of(h.types.begin(), h.types.end(), [event](const EventTypeSpec &t) {
                    return t.eventClass == event->eventClass && t.eventKind == event->eventKind;
                });
            if (match) {
                proc = h.proc;
                userData = h.userData;
                break;
            }
        }
    }
    // The target is alive but nothing on it handles this class and kind.
    if (!proc)
        return ME_ERR_NOT_HANDLED;
    // Called without the registry lock: a handler may send further messages or open windows.
    return proc(event, userData);
}

int32_t MESendMessage(WindowRef window, uint32_t msg, uint32_t paramName, int32_t value)
{
    // The message number becomes the event class, and every message shares the kind
    // `kDREventKind`.
    EventRef e = MECreateEvent(msg, kDREventKind);
    // A negative value such as -1 is stored as its bit pattern and comes back as -1 through
    // `MEGetMessageParam`.
    uint32_t raw = static_cast<uint32_t>(value);
    MESetEventParameter(e, paramName, kDRTypeUINT, sizeof raw, &raw);
    int32_t result = MESendEventToWindow(e, window);
    MEReleaseEvent(e);
    return result;
}

int32_t MESendMessageNoParam(WindowRef window, uint32_t msg)
{
    EventRef e = MECreateEvent(msg, kDREventKind);
    int32_t result = MESendEventToWindow(e, window);
    MEReleaseEvent(e);
    return result;
}

int32_t MEGetMessageParam(EventRef event, uint32_t paramName)
{
    int32_t value = 0;
    // The status is ignored: a missing or differently sized parameter reads as 0, the same as a
    // real 0.
    MEGetEventParameter(event, paramName, kDRTypeUINT, sizeof value, &value);
    return value;
}

} // extern "C"

// `State` is shared with every posted delivery through the `shared_ptr`, so deliveries still
// queued stay valid after `MEReleaseChannel` deletes the channel.
struct MEChannel {
    struct State {
        std::recursive_mutex deliver; // held while a delivery runs; cancel waits on it
        std::atomic<uint64_t> generation{0};
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};

extern "C" {

MEChannelRef MECreateChannel(void)
{
    return new MEChannel;
}

int32_t MEChannelPost(MEChannelRef channel, WindowRef window, uint32_t msg, uint32_t paramName,
                      int32_t value)
{
    if (!channel)
        return ME_ERR_PARAM;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return ME_ERR_NO_TARGET;
    std::shared_ptr<MEChannel::State> state = channel->state;
    // The generation is captured at post time. For example, a post made at generation 3 followed
    // by a cancel (now 4) finds 4 ≠ 3 when it runs and is dropped.
    const uint64_t generation = state->generation.load();
    const bool queued = QMetaObject::invokeMethod(
        app,
        [state, generation, window, msg, paramName, value]() {
            // The mutex is recursive because the handler reached through `MESendMessage` may
            // cancel this same channel on this thread while the lock is held.
            std::lock_guard<std::recursive_mutex> g(state->deliver);
            if (state->generation.load() != generation)
                return; // cancelled after it was posted
            MESendMessage(window, msg, paramName, value);
        },
        Qt::QueuedConnection);
    // The lambda runs later on the application object's thread from its event loop; this call
    // returns at once.
    return queued ? ME_NO_ERR : ME_ERR_NO_TARGET;
}

void MEChannelCancel(MEChannelRef channel)
{
    if (!channel)
        return;
    // Taking `deliver` waits for a delivery already running on another thread. Once this returns,
    // no post made before the cancel will deliver.
    std::lock_guard<std::recursive_mutex> g(channel->state->deliver);
    channel->state->generation.fetch_add(1);
}

void MEReleaseChannel(MEChannelRef channel)
{
    // Releasing does not cancel: posts already queued still deliver unless `MEChannelCancel` ran
    // first.
    delete channel;
}

} // extern "C"
