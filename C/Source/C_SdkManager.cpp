// The SDK object: the process's worker pool and the owner of the one
// processing context, which it builds on first request and drops on reset.
#include "C/Source/C_SdkManager.h"

#include "C/Source/IceContext.h"

namespace Nv::OstrelC {

unsigned Sdk::gNumberOfThreads = 0;
uint64_t Sdk::gMaxIceProcessingMemorySizeInBytes = Sdk::kDefaultProcessingMemory;

Sdk::Sdk() : ThreadPool("GenericThreadPool", gNumberOfThreads) {}

Sdk::~Sdk()
{
    // The context's engine may still refer to the pool; drop it while the
    // workers exist.
    ResetIceContext();
}

Sdk* Sdk::Instance()
{
    static Sdk instance;
    return &instance;
}

IceContext* Sdk::GetIceContext()
{
    std::lock_guard<std::mutex> lock(m_ContextLock);
    if (!m_Context)
        m_Context = std::make_unique<IceContext>(GetNumberOfThreads(), gMaxIceProcessingMemorySizeInBytes);
    return m_Context.get();
}

void Sdk::ResetIceContext()
{
    std::lock_guard<std::mutex> lock(m_ContextLock);
    m_Context.reset();
}

bool Sdk::HasIceContext()
{
    std::lock_guard<std::mutex> lock(m_ContextLock);
    return m_Context != nullptr;
}

}  // namespace Nv::OstrelC
