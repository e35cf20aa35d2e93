#include "AutoreleasePool.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace
{

// Pools handed back to their own thread, and which pools have outlived their thread. Never
// destroyed: threads may end during static teardown.
struct Registry {
    std::mutex lock;
    std::unordered_map<std::thread::id, std::vector<AutoreleasePool *>> returned;
    std::unordered_map<AutoreleasePool *, bool> ownerGone;
};

Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

} // namespace

struct AutoreleaseThreadState {
    std::vector<AutoreleasePool *> stack;                 // innermost last
    std::vector<std::shared_ptr<const void>> withoutPool; // kept until the thread ends

    static void destroyOnOwnThread(AutoreleasePool *pool);

    ~AutoreleaseThreadState()
    {
        // Pools handed back are deleted; pools still in use elsewhere (g_pool) outlive the
        // thread: they are emptied here, on their thread, and whoever releases them later deletes
        // them directly. One lock, so no pool can be handed back to this thread after it.
        std::vector<AutoreleasePool *> returnedPools;
        std::vector<std::shared_ptr<const void>> objects;
        {
            Registry &r = registry();
            std::lock_guard<std::mutex> g(r.lock);
            auto it = r.returned.find(std::this_thread::get_id());
            if (it != r.returned.end()) {
                returnedPools.swap(it->second);
                r.returned.erase(it);
            }
            for (AutoreleasePool *pool : stack) {
                if (std::find(returnedPools.begin(), returnedPools.end(), pool) !=
                    returnedPools.end())
                    continue;
                r.ownerGone[pool] = true;
                for (auto &o : pool->m_objects)
                    objects.push_back(std::move(o));
                pool->m_objects.clear();
            }
        }
        for (AutoreleasePool *pool : returnedPools)
            delete pool;
        stack.clear();
        objects.clear();
        withoutPool.clear();
    }
};

namespace
{

thread_local AutoreleaseThreadState t_state;

} // namespace

void AutoreleaseThreadState::destroyOnOwnThread(AutoreleasePool *pool)
{
    t_state.stack.erase(std::remove(t_state.stack.begin(), t_state.stack.end(), pool),
                        t_state.stack.end());
    delete pool;
}

AutoreleasePool *AutoreleasePool::create()
{
    drainReturned();
    auto *pool = new AutoreleasePool;
    pool->m_owner = std::this_thread::get_id();
    t_state.stack.push_back(pool);
    return pool;
}

void AutoreleasePool::release(AutoreleasePool *pool)
{
    if (!pool)
        return;
    if (pool->m_owner == std::this_thread::get_id()) {
        AutoreleaseThreadState::destroyOnOwnThread(pool);
        drainReturned();
        return;
    }
    Registry &r = registry();
    std::unique_lock<std::mutex> g(r.lock);
    auto gone = r.ownerGone.find(pool);
    if (gone != r.ownerGone.end()) {
        r.ownerGone.erase(gone);
        g.unlock();
        delete pool; // emptied already when its thread ended
        return;
    }
    r.returned[pool->m_owner].push_back(pool);
}

void AutoreleasePool::drainReturned()
{
    std::vector<AutoreleasePool *> pools;
    {
        Registry &r = registry();
        std::lock_guard<std::mutex> g(r.lock);
        auto it = r.returned.find(std::this_thread::get_id());
        if (it == r.returned.end())
            return;
        pools.swap(it->second);
        r.returned.erase(it);
    }
    for (AutoreleasePool *pool : pools)
        AutoreleaseThreadState::destroyOnOwnThread(pool);
}

void AutoreleasePool::addObject(std::shared_ptr<const void> object)
{
    drainReturned();
    auto &objects = t_state.stack.empty() ? t_state.withoutPool : t_state.stack.back()->m_objects;
    if (std::find(objects.begin(), objects.end(), object) == objects.end())
        objects.push_back(std::move(object));
}

size_t AutoreleasePool::innermostCount()
{
    drainReturned();
    return t_state.stack.empty() ? 0 : t_state.stack.back()->m_objects.size();
}
