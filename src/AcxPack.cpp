// DorvanAcxPack: the build's maker of control packages and of the control host's list of them.
//
//     DorvanAcxPack package <out.pkg> <library> <name in the package> <CLSID> <class name> <version>
//     DorvanAcxPack digests <out.h> <package>...
//
// "package" writes a control's package (a manifest and the library: acxhost/AcxPackage.h), byte for byte the
// same for the same library. "digests" writes the header the host is built with: the SHA-256 of each package,
// the only packages it installs. A file is rewritten only when its bytes change, so that nothing rebuilds
// for nothing.

#include "acxhost/AcxPackage.h"
#include "kernel/K2Sha256.h"
#include "platform/com/ComObject.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool ReadFile(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    bytes = all.str();
    return !in.bad();
}

bool WriteIfChanged(const std::string& path, const std::string& bytes)
{
    std::string old;
    if (ReadFile(path, old) && old == bytes) return true;
    const std::string aside = path + ".new";
    {
        std::ofstream out(aside, std::ios::binary | std::ios::trunc);
        out << bytes;
        if (!out.flush()) return false;
    }
    return std::rename(aside.c_str(), path.c_str()) == 0;
}

int Fail(const std::string& why)
{
    std::fprintf(stderr, "DorvanAcxPack: %s\n", why.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 7 && args[0] == "package") {
        const auto classId = GuidFromText(args[4]);
        if (!classId) return Fail("not a class id: " + args[4]);
        TAcxPackageFile library { args[3], {} };
        if (!ReadFile(args[2], library.bytes) || library.bytes.empty()) return Fail("cannot read " + args[2]);
        const std::string package = AcxPackageBytes(*classId, args[5], args[6], std::span(&library, 1));
        // What the host will read: a package that does not read back is not written.
        std::string why;
        if (!AcxReadPackage(package, why)) return Fail("the package does not read back: " + why);
        return WriteIfChanged(args[1], package) ? 0 : Fail("cannot write " + args[1]);
    }
    if (args.size() >= 2 && args[0] == "digests") {
        std::string header
            = "#pragma once\n\n// Made by the build (DorvanAcxPack digests): the SHA-256 of each control "
              "package built with the host,\n// the only packages the host installs.\n\n"
              "#include <array>\n#include <string_view>\n\n";
        std::string list;
        for (std::size_t i = 2; i < args.size(); ++i) {
            std::string bytes;
            if (!ReadFile(args[i], bytes)) return Fail("cannot read " + args[i]);
            list += "    std::string_view(\"" + Sha256Hex(bytes) + "\"),\n";
        }
        header += "inline constexpr std::array<std::string_view, " + std::to_string(args.size() - 2)
            + "> kAcxKnownPackages {\n" + list + "};\n";
        return WriteIfChanged(args[1], header) ? 0 : Fail("cannot write " + args[1]);
    }
    std::fprintf(stderr,
        "usage: DorvanAcxPack package <out.pkg> <library> <name> <CLSID> <class name> <version>\n"
        "       DorvanAcxPack digests <out.h> <package>...\n");
    return 2;
}
