// The library frame: exported data, the burner object, its initialisation and release, the
// message window and the message sender.
#include "CorvanePrivate.h"

#include "AutoreleasePool.h"
#include "CorvaneLog.h"

AutoreleasePool *g_pool = nullptr;
Corvane *g_pCorvane = nullptr;
DeviceListener *g_pDRListener = nullptr;
WindowRef g_hWndMsg = nullptr;
CVMsgCallback g_pfnMsg = nullptr;

namespace
{

// Guards g_pCorvane, g_pool and the flag: the burn worker initialises while the GUI thread
// releases, and exports on either thread take their reference to g_pCorvane under it.
std::mutex g_burnerLock;
bool g_bInitBurner = false;

} // namespace

Corvane::Corvane() = default;

Corvane::~Corvane()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        burnObj.reset();
        eraseObj.reset();
    }
    CVLog("dealloc Corvane");
}

void Corvane::retain()
{
    m_refs.fetch_add(1, std::memory_order_relaxed);
}

void Corvane::release()
{
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

std::shared_ptr<DRBurn> Corvane::getBurnObj() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return burnObj;
}

std::shared_ptr<DRErase> Corvane::getEraseObj() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return eraseObj;
}

void Corvane::beginStart()
{
    std::lock_guard<std::mutex> g(m_lock);
    ++m_starts;
}

void Corvane::endStart()
{
    std::lock_guard<std::mutex> g(m_lock);
    if (--m_starts == 0)
        m_abortForStart = false;
}

bool Corvane::recordStartedBurn(const std::shared_ptr<DRBurn> &burn)
{
    setBurnObj(burn);
    std::lock_guard<std::mutex> g(m_lock);
    return std::exchange(m_abortForStart, false);
}

std::shared_ptr<DRBurn> Corvane::burnToAbort()
{
    std::lock_guard<std::mutex> g(m_lock);
    if (!burnObj && m_starts > 0)
        m_abortForStart = true;
    return burnObj;
}

void Corvane::setBurnObj(const std::shared_ptr<DRBurn> &burn)
{
    std::shared_ptr<DRBurn> old;
    std::lock_guard<std::mutex> g(m_lock);
    if (burnObj && burnObj == burn)
        return;
    old = std::move(burnObj); // given up after the lock, outside any reader's way
    burnObj = burn;
    if (burn)
        m_startFailure = DR_BurnFailure{};
}

void Corvane::setStartFailure(const DR_BurnFailure &failure)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_startFailure = failure;
}

DR_BurnFailure Corvane::startFailure() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_startFailure;
}

void Corvane::setEraseObj(const std::shared_ptr<DRErase> &erase)
{
    std::shared_ptr<DRErase> old;
    std::lock_guard<std::mutex> g(m_lock);
    if (eraseObj && eraseObj == erase)
        return;
    old = std::move(eraseObj);
    eraseObj = erase;
}

Corvane *Corvane::getObj()
{
    std::lock_guard<std::mutex> g(g_burnerLock);
    return g_pCorvane;
}

CorvaneRef CVAcquireCorvane(Corvane *obj)
{
    if (obj) {
        obj->retain();
        return CorvaneRef(obj);
    }
    std::lock_guard<std::mutex> g(g_burnerLock);
    if (!g_pCorvane)
        return CorvaneRef();
    g_pCorvane->retain();
    return CorvaneRef(g_pCorvane);
}

extern "C" {

int hello_world(void)
{
    return 1;
}

int CVInit_burner(void)
{
    {
        std::lock_guard<std::mutex> g(g_burnerLock);
        if (g_bInitBurner)
            return 2;
    }
    // The pool is made here, on the calling thread, which it belongs to.
    AutoreleasePool *pool = AutoreleasePool::create();
    Corvane *old = nullptr;
    AutoreleasePool *oldPool = nullptr;
    bool lostRace = false;
    {
        std::lock_guard<std::mutex> g(g_burnerLock);
        if (g_bInitBurner) {
            lostRace = true; // another thread initialised meanwhile
        } else {
            old = g_pCorvane;
            g_pCorvane = new Corvane;
            oldPool = g_pool;
            g_pool = pool;
            g_bInitBurner = true;
        }
    }
    if (lostRace) {
        AutoreleasePool::release(pool);
        return 2;
    }
    // Given up outside the lock: a dealloc logs, and the old pool may belong to another thread.
    if (old)
        old->release();
    AutoreleasePool::release(oldPool);
    return 1;
}

void CVUninit_burner(void)
{
    Corvane *obj;
    AutoreleasePool *pool;
    {
        std::lock_guard<std::mutex> g(g_burnerLock);
        obj = g_pCorvane;
        g_pCorvane = nullptr;
        pool = g_pool;
        g_pool = nullptr;
        g_bInitBurner = false;
    }
    // Exports still working on the object hold references of their own: it dies with the last.
    if (obj)
        obj->release();
    AutoreleasePool::release(pool);
}

Corvane *CVCreateCorvane(void)
{
    return new Corvane;
}

void CVDestroyCorvane(Corvane *obj)
{
    if (obj)
        obj->release();
}

AutoreleasePool *CVInitAutoReleasePool(void)
{
    return AutoreleasePool::create();
}

void CVSetMsgHwnd(WindowRef window)
{
    __atomic_store_n(&g_hWndMsg, window, __ATOMIC_RELEASE);
}

void VCSetMsgCallback(CVMsgCallback callback)
{
    __atomic_store_n(&g_pfnMsg, callback, __ATOMIC_RELEASE);
}

int FireEvent(uint32_t message, int32_t wParam, int32_t lParam)
{
    CVMsgCallback callback = __atomic_load_n(&g_pfnMsg, __ATOMIC_ACQUIRE);
    return callback ? callback(message, wParam, lParam) : 0;
}

int PostMessage(WindowRef window, uint32_t message, int32_t wParam, int32_t lParam)
{
    (void)lParam;
    EventRef event = MECreateEvent(message, kDREventKind);
    if (!event)
        return 0;
    const uint32_t value = static_cast<uint32_t>(wParam);
    const int32_t setResult = MESetEventParameter(event, kDRParamWPAM, kDRTypeUINT, 4, &value);
    const int32_t sendResult = MESendEventToWindow(event, window);
    MEReleaseEvent(event);
    // The send answers with the handler's result or the layer's own code. Every error is negative,
    // the layer's (no window, no handler) and a handler's alike; 0 and the 1 ("handled") that the
    // program's handlers answer are not errors.
    return setResult == ME_NO_ERR && sendResult >= 0 ? 1 : 0;
}

} // extern "C"
