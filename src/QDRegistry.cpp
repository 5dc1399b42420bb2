// The instances of the process and the exports that name one.
#include <qds/QDApi.h>

#include <new>
#include <vector>

#include "QDGeneral.h"
#include "base/QDTrace.h"
#include "stack/QDStack.h"

namespace {

// Holds the registry's lock for a scope, also when a step throws.
class Hold {
public:
    explicit Hold(CQDMutexThread& lock) : m_lock(lock) { m_lock.Lock(); }
    ~Hold() { m_lock.UnLock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    CQDMutexThread& m_lock;
};

// Instances whose threads did not end when they were released: a thread
// still uses its instance, so the instance outlives the release.
std::vector<std::shared_ptr<CQDStack>>& Abandoned() {
    static auto* abandoned = new std::vector<std::shared_ptr<CQDStack>>();
    return *abandoned;
}

} // namespace

uint32_t CQDGeneral::NextInstanceId() {
    m_mtxStack.Lock();
    uint32_t id = ++m_nInstanceId;
    if (id == 0) id = ++m_nInstanceId;
    m_mtxStack.UnLock();
    return id;
}

uint32_t CQDGeneral::OutOfMemory(const char* method) {
    QD_LOG(QD_LOG_ERROR) << "CQDGeneral::" << method << "() : out of memory.";
    return qds::StoreLastError(QD_ERR_NO_MEMORY);
}

uint32_t CQDGeneral::InvalidParam(const char* method) {
    QD_LOG(QD_LOG_ERROR) << "CQDGeneral::" << method << "() : invalid param.";
    return QD_ERR_INVALID_PARAM;
}

std::shared_ptr<CQDStack> CQDGeneral::Find(uint32_t instanceId) {
    m_mtxStack.Lock();
    auto found = m_mapStack.find(instanceId);
    std::shared_ptr<CQDStack> stack = found != m_mapStack.end() ? found->second : nullptr;
    m_mtxStack.UnLock();
    return stack;
}

bool CQDGeneral::IsRegistered(uint32_t instanceId, const CQDStack* stack) {
    m_mtxStack.Lock();
    auto found = m_mapStack.find(instanceId);
    bool registered = found != m_mapStack.end() && found->second.get() == stack;
    m_mtxStack.UnLock();
    return registered;
}

uint32_t CQDGeneral::CreateInstance(const QD_LocalInfo* info, uint32_t* outInstanceId) {
    // Every call uses up an id, also one that fails.
    const uint32_t id = NextInstanceId();
    if (info == nullptr || outInstanceId == nullptr) return InvalidParam("CreateInstance");
    // Room for every instance in the list of abandoned ones is made while it
    // is created, so that a release, which may have to abandon it, never
    // needs memory.
    try {
        Hold hold(m_mtxStack);
        Abandoned().reserve(Abandoned().size() + m_mapStack.size() + m_nCreating + 1);
        ++m_nCreating;
    } catch (const std::exception&) {
        QD_LOG(QD_LOG_ERROR) << "CQDGeneral::CreateInstance() : out of memory.";
        return QD_ERR_NO_MEMORY; // this export leaves the last-error word alone
    }
    std::shared_ptr<CQDStack> stack;
    uint32_t result = 0;
    try {
        stack = std::make_shared<CQDStack>(id);
        const QD_LocalInfo copy = *info;
        result = stack->InitStack(&copy);
        if (result == 0) {
            Hold hold(m_mtxStack);
            m_mapStack.emplace(id, stack);
            --m_nCreating;
        }
    } catch (const std::exception&) {
        QD_LOG(QD_LOG_ERROR) << "CQDGeneral::CreateInstance() : out of memory.";
        result = QD_ERR_NO_MEMORY;
    }
    if (result == 0) {
        *outInstanceId = id;
        return 0;
    }
    // A half-made instance is undone: threads stopped, sockets closed.
    if (result != QD_ERR_NO_MEMORY) QD_LOG(QD_LOG_ERROR) << "CQDGeneral::CreateInstance() : instance init failed.";
    if (stack != nullptr) stack->UnInitStack();
    Hold hold(m_mtxStack);
    --m_nCreating;
    if (stack != nullptr && stack->ThreadsAbandoned()) Abandoned().push_back(std::move(stack));
    return result;
}

uint32_t CQDGeneral::ReleaseInstance(uint32_t instanceId) {
    std::shared_ptr<CQDStack> stack;
    {
        Hold hold(m_mtxStack);
        auto found = m_mapStack.find(instanceId);
        if (found != m_mapStack.end()) {
            stack = std::move(found->second);
            m_mapStack.erase(found);
        }
    }
    if (stack == nullptr) return InstanceNotFound("ReleaseInstance", instanceId);
    stack->UnInitStack();
    if (stack->ThreadsAbandoned()) {
        Hold hold(m_mtxStack);
        Abandoned().push_back(std::move(stack)); // room was made when it was created
    }
    return 0;
}

// ---- Exports ---------------------------------------------------------------------------------

QD_EXTERN_C QD_API uint32_t QD_CreateInstance(const QD_LocalInfo* info, uint32_t* outInstanceId) {
    return CQDGeneral::Instance()->CreateInstance(info, outInstanceId);
}

QD_EXTERN_C QD_API uint32_t QD_ReleaseInstance(uint32_t instanceId) {
    return CQDGeneral::Instance()->ReleaseInstance(instanceId);
}

QD_EXTERN_C QD_API uint32_t QD_SetLocalInfo(uint32_t instanceId, const QD_RegisterInfo* info) {
    return CQDGeneral::Instance()->Forward("SetLocalInfo", instanceId, info != nullptr,
                                           [&](CQDStack& stack) { return stack.SetLocalInfo(info); });
}

QD_EXTERN_C QD_API uint32_t QD_GetKeepAliveInfo(uint32_t instanceId, QD_KeepAliveInfo* out) {
    return CQDGeneral::Instance()->Forward("GetKeepAliveInfo", instanceId, out != nullptr,
                                           [&](CQDStack& stack) { return stack.GetKeepAliveInfo(out); });
}

QD_EXTERN_C QD_API uint32_t QD_SetKeepAliveInfo(uint32_t instanceId, const QD_KeepAliveInfo* in) {
    return CQDGeneral::Instance()->Forward("SetKeepAliveInfo", instanceId, in != nullptr,
                                           [&](CQDStack& stack) { return stack.SetKeepAliveInfo(in); });
}

QD_EXTERN_C QD_API uint32_t QD_Register(uint32_t instanceId, uint32_t* outConnId, const QD_RegisterInfo* info) {
    return CQDGeneral::Instance()->Forward("Register", instanceId, outConnId != nullptr,
                                           [&](CQDStack& stack) { return stack.Register(outConnId, info); });
}

QD_EXTERN_C QD_API uint32_t QD_Register2(uint32_t instanceId, uint32_t* outConnId, const QD_RegisterInfo* info,
                                         uint32_t keepAliveIntervalMs) {
    return CQDGeneral::Instance()->Forward("Register2", instanceId, outConnId != nullptr, [&](CQDStack& stack) {
        return stack.Register2(outConnId, info, keepAliveIntervalMs);
    });
}

QD_EXTERN_C QD_API uint32_t QD_UnRegister(uint32_t instanceId, uint32_t connId) {
    return CQDGeneral::Instance()->Forward("UnRegister", instanceId, true,
                                           [&](CQDStack& stack) { return stack.UnRegister(connId); });
}

QD_EXTERN_C QD_API uint32_t QD_GetRegisterIP(uint32_t instanceId, uint32_t connId, QD_RegisterIP* out) {
    return CQDGeneral::Instance()->Forward("GetRegisterIP", instanceId, true,
                                           [&](CQDStack& stack) { return stack.GetRegisterIP(connId, out); });
}
