// Loads libjunksift.so by path and binds its C interface, the way the mail client does.
#pragma once

#include <cstdint>
#include <dlfcn.h>

class JunksiftLibrary {
public:
    using CountFn = int32_t (*)();
    using IntFn = int32_t (*)(int32_t);
    using TextFn = const char* (*)(int32_t);
    using SetFn = void (*)(int32_t, const char*, int32_t);
    using ExecFn = int32_t (*)(const char*, const char*, char*, int32_t);

    explicit JunksiftLibrary(const char* path) : m_handle(dlopen(path, RTLD_NOW | RTLD_LOCAL))
    {
        if (!m_handle)
            return;
        SpamFilterCount = bind<CountFn>("SpamFilterCount");
        SpamFilterId = bind<IntFn>("SpamFilterId");
        SpamFilterName = bind<TextFn>("SpamFilterName");
        SpamFilterValue = bind<TextFn>("SpamFilterValue");
        SpamFilterPoints = bind<IntFn>("SpamFilterPoints");
        SetSpamFilter = bind<SetFn>("SetSpamFilter");
        ExecJunksift = bind<ExecFn>("ExecJunksift");
    }
    ~JunksiftLibrary()
    {
        if (m_handle)
            dlclose(m_handle);
    }
    JunksiftLibrary(const JunksiftLibrary&) = delete;
    JunksiftLibrary& operator=(const JunksiftLibrary&) = delete;

    bool isBound() const
    {
        return m_handle && SpamFilterCount && SpamFilterId && SpamFilterName && SpamFilterValue && SpamFilterPoints
               && SetSpamFilter && ExecJunksift;
    }

    CountFn SpamFilterCount = nullptr;
    IntFn SpamFilterId = nullptr;
    TextFn SpamFilterName = nullptr;
    TextFn SpamFilterValue = nullptr;
    IntFn SpamFilterPoints = nullptr;
    SetFn SetSpamFilter = nullptr;
    ExecFn ExecJunksift = nullptr;

private:
    template <typename Fn>
    Fn bind(const char* name)
    {
        return reinterpret_cast<Fn>(dlsym(m_handle, name));
    }

    void* m_handle;
};
