#include "acxhost/AcxPackage.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr TGuid kPlotwing { 0x5E2A9C14, 0x3B7F, 0x4D21, { 0x9A, 0x6E, 0xC0, 0xD4, 0x8F, 0x1B, 0x2A, 0x73 } };

std::string Package(std::vector<TAcxPackageFile> files, std::string_view version = "1,0,0,0")
{
    std::vector<TAcxPackageFile> all { { "manifest", AcxManifestText(kPlotwing, "Plotwing", version, files) } };
    all.insert(all.end(), files.begin(), files.end());
    return AcxTarArchive(all);
}

// Sets a header field of the archive's entry that starts at `header` and makes its checksum right again.
void Patch(std::string& archive, std::size_t header, std::size_t offset, std::string_view bytes)
{
    std::memcpy(archive.data() + header + offset, bytes.data(), bytes.size());
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < 512; ++i)
        sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(archive[header + i]);
    char field[8];
    std::snprintf(field, sizeof field, "%06o", sum);
    std::memcpy(archive.data() + header + 148, field, 7);
}

std::string Output(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    for (std::size_t n; pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    if (pipe != nullptr) ::pclose(pipe);
    return output;
}

} // namespace

TEST(AcxPackage, APackageReadsBackWithItsManifestAndOnlyAKnownOneIsTaken)
{
    const std::string library(70000, '\x7f');
    const std::string package = Package({ { "libplotwing.so", library }, { "README", "x" } });
    std::string why;
    const auto read = AcxReadPackage(package, why);
    ASSERT_TRUE(read.has_value()) << why;
    EXPECT_EQ(GuidText(read->classId), "5E2A9C14-3B7F-4D21-9A6E-C0D48F1B2A73");
    EXPECT_EQ(read->name, "Plotwing");
    EXPECT_EQ(read->version, "1,0,0,0");
    ASSERT_NE(read->Library(), nullptr);
    EXPECT_EQ(read->Library()->name, "libplotwing.so");
    EXPECT_EQ(read->Library()->bytes, library);
    EXPECT_EQ(Package({ { "libplotwing.so", library }, { "README", "x" } }), package)
        << "the same files make the same bytes";

    const std::string digest = Sha256Hex(package);
    const std::string_view known[] = { "0000000000000000000000000000000000000000000000000000000000000000", digest };
    EXPECT_TRUE(AcxPackageIsKnown(package, known));
    std::string changed = package;
    changed[2000] ^= 1;
    EXPECT_FALSE(AcxPackageIsKnown(changed, known));
    EXPECT_FALSE(AcxPackageIsKnown(package, std::span(known, 1)));
}

// python3's tarfile as the independent archive reader and writer (one interpreter for all of it).
TEST(AcxPackage, PythonsTarfileReadsOurArchivesAndWeReadItsOwn)
{
    TTempFolder folder;
    const std::string library = "\x7f"
                                "ELF and the rest";
    folder.Write("ours.tar", Package({ { "libplotwing.so", library } }));
    folder.Write("manifest",
        AcxManifestText(
            kPlotwing, "Plotwing", "1,0,0,0", std::vector<TAcxPackageFile> { { "libplotwing.so", library } }));
    folder.Write("libplotwing.so", library);
    folder.Write("peer.py",
        "import tarfile\n"
        "t = tarfile.open('ours.tar')\n"
        "for m in t: print(m.name, m.size, m.isreg(), t.extractfile(m).read().hex())\n"
        "for name, kind in (('ustar', tarfile.USTAR_FORMAT), ('gnu', tarfile.GNU_FORMAT),\n"
        "                   ('pax', tarfile.PAX_FORMAT)):\n"
        "    with tarfile.open(name + '.tar', 'w', format=kind) as out:\n"
        "        out.add('manifest')\n"
        "        out.add('libplotwing.so')\n");
    const std::string listing = Output("cd '" + folder.Path() + "' && python3 peer.py");
    EXPECT_NE(listing.find("libplotwing.so 17 True 7f454c4620616e64207468652072657374"), std::string::npos) << listing;
    EXPECT_NE(listing.find("manifest "), std::string::npos) << listing;
    for (const char* format : { "ustar", "gnu" }) {
        std::string why;
        const auto read = AcxReadPackage(folder.Read(std::string(format) + ".tar"), why);
        ASSERT_TRUE(read.has_value()) << format << ": " << why;
        EXPECT_EQ(read->Library()->bytes, library) << format;
    }
    // A pax archive carries extended header entries: not plain files, refused as such.
    std::string why;
    EXPECT_FALSE(AcxReadPackage(folder.Read("pax.tar"), why).has_value());
    EXPECT_EQ(why, "the package holds something other than plain files");
}

TEST(AcxPackage, AnythingButPlainCheckedFilesIsRefusedWithAReason)
{
    const std::string library = "library bytes";
    const std::string good = Package({ { "libplotwing.so", library } });
    const std::size_t manifestSize = AcxManifestText(kPlotwing, "Plotwing", "1,0,0,0",
        std::vector<TAcxPackageFile> { { "libplotwing.so",
            library } }).size();
    const std::size_t second = 512 + (manifestSize + 511) / 512 * 512; // the library's header

    struct TCase {
        std::string archive;
        const char* why;
    };
    std::vector<TCase> cases;
    cases.push_back({ good.substr(0, 700), "the package's archive is cut short" });
    cases.push_back({ "", "the package's archive is cut short" });
    std::string damaged = good;
    damaged[10] = 'X';
    cases.push_back({ damaged, "the package's archive is damaged" });
    for (const char* name : { "../libplotwing.so", "/tmp/libplotwing.so", "lib/plotwing.so", ".." }) {
        std::string archive = good;
        char field[100] = {};
        std::memcpy(field, name, std::strlen(name));
        Patch(archive, second, 0, std::string_view(field, 100));
        cases.push_back({ archive, "the package holds something other than plain files" });
    }
    for (const char type : { '2', '1', '5', 'x' }) {
        std::string archive = good;
        Patch(archive, second, 156, std::string_view(&type, 1));
        cases.push_back({ archive, "the package holds something other than plain files" });
    }
    std::string longSize = good;
    Patch(longSize, second, 124, "77777777777");
    cases.push_back({ longSize, "the package's archive is cut short" });
    std::string swapped = good;
    swapped[second + 512] ^= 0x20; // the library's first byte: its digest no longer matches the manifest
    cases.push_back({ swapped, "a file of the package is not the one its manifest names" });
    cases.push_back({ AcxTarArchive(std::vector<TAcxPackageFile> { { "libplotwing.so", library } }),
        "the package has no manifest" });
    cases.push_back({ AcxTarArchive(std::vector<TAcxPackageFile> { { "manifest", "CLSID=x\n" } }),
        "the manifest names no class, version or library" });
    cases.push_back({ AcxTarArchive(std::vector<TAcxPackageFile> {
                          { "manifest", "Version=1\nFile=libx.so 00\n" }, { "libx.so", "x" } }),
        "the manifest lists a file the package does not hold" });
    cases.push_back({ AcxTarArchive(std::vector<TAcxPackageFile> { { "manifest", "Run=rm -rf /\n" } }),
        "the manifest holds a line it cannot read" });
    cases.push_back({ AcxTarArchive(std::vector<TAcxPackageFile> { { "manifest", "x" }, { "manifest", "y" } }),
        "the package holds a file twice" });
    cases.push_back({ Package({ { "README", "no library" } }), "the manifest names no class, version or library" });
    for (const TCase& c : cases) {
        std::string why;
        EXPECT_FALSE(AcxReadPackage(c.archive, why).has_value()) << c.why;
        EXPECT_EQ(why, c.why);
    }
}
