// demo_install.exe: fills the running Windows (a Wine prefix, usually) with the demo set,
// or takes it away again. The built demo programs are read from the demo\ folder next to
// this executable.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/text.h"
#include "tools/demo/demo_install.h"

namespace {

std::string ownFolder() {
    std::wstring buf(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    const std::string path = fromWide(buf.data(), n);
    const std::size_t cut = path.rfind('\\');
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string out;
    const int rc = demoInstallerMain(args, ownFolder() + "\\demo", out);
    std::fputs(out.c_str(), rc == 0 ? stdout : stderr);
    return rc;
}
