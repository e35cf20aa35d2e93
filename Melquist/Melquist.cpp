// The exported functions: plain C over the engine object.
#include "Melquist.h"

#include "Engine.h"

#include <new>

using melquist::Engine;

namespace
{

Engine *engineOf(void *handle)
{
    return static_cast<Engine *>(handle);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void *MQCreate(void)
{
    return new (std::nothrow) Engine;
}

__attribute__((visibility("default"))) void MQSetMsgHWnd(void *engine, WindowRef window)
{
    if (engine)
        engineOf(engine)->SetWindow(window);
}

__attribute__((visibility("default"))) int32_t MQCopyTo(void *engine, const char *destination,
                                                        const char *source)
{
    if (!engine)
        return MQ_ERR_PARAM;
    return engineOf(engine)->CopyTo(destination, source);
}

__attribute__((visibility("default"))) void MQPauseCopyTo(void *engine)
{
    if (engine)
        engineOf(engine)->Pause();
}

__attribute__((visibility("default"))) void MQResumeCopyTo(void *engine)
{
    if (engine)
        engineOf(engine)->Resume();
}

__attribute__((visibility("default"))) void MQCancelCopyTo(void *engine)
{
    if (engine)
        engineOf(engine)->Cancel();
}

__attribute__((visibility("default"))) int32_t MQGetFailure(void *engine, MQ_Failure *failure)
{
    MQ_Failure why{};
    if (engine)
        why = engineOf(engine)->Failure();
    if (failure)
        *failure = why;
    return why.nReason != MQ_WHY_NONE ? 1 : 0;
}

__attribute__((visibility("default"))) void MQDestroy(void *engine)
{
    delete engineOf(engine);
}

} // extern "C"
