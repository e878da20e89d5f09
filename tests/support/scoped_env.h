// Sets (or removes) one environment variable of the test process for a scope and puts the
// old value back afterwards. On Windows the process environment block is changed through
// SetEnvironmentVariableW, the same block getEnv and expandEnv read there; the C runtime's
// copy would not be seen by them.
#pragma once
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "base/text.h"
#else
#include <cstdlib>
#endif

class ScopedEnv {
public:
    // value nullopt removes the variable.
    ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
        old_ = read(name_);
        write(name_, value);
    }
    ~ScopedEnv() { write(name_, old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
#ifdef _WIN32
    static std::optional<std::string> read(const std::string& name) {
        wchar_t buf[4096];
        SetLastError(0);
        const DWORD n = GetEnvironmentVariableW(u16(name), buf, 4096);
        if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        if (n >= 4096) return std::nullopt;  // never this long in a test
        return fromWide(buf, n);
    }
    static void write(const std::string& name, const std::optional<std::string>& value) {
        SetEnvironmentVariableW(u16(name), value ? static_cast<const wchar_t*>(u16(*value)) : nullptr);
    }
#else
    static std::optional<std::string> read(const std::string& name) {
        const char* v = std::getenv(name.c_str());
        if (!v) return std::nullopt;
        return std::string(v);
    }
    static void write(const std::string& name, const std::optional<std::string>& value) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
#endif

    std::string name_;
    std::optional<std::string> old_;
};
