#include "acxhost/AcxInstall.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

constexpr TGuid kSampleClass { 0x0D0E5A11, 0x7C3B, 0x4E2A, { 0x91, 0x5D, 0x6A, 0x2F, 0x0B, 0x83, 0xC4, 0x17 } };

std::string ReadAll(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

mode_t ModeOf(const std::string& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

// The user's configuration folder pointed at a scratch folder for the test's life.
class TConfigHome {
public:
    explicit TConfigHome(const std::string& folder)
    {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) m_old = old;
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    }
    ~TConfigHome()
    {
        if (m_old)
            ::setenv("XDG_CONFIG_HOME", m_old->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }

private:
    std::optional<std::string> m_old;
};

} // namespace

TEST(AcxInstall, ThePackageIsFetchedWhenNothingOrAnotherVersionIsRegisteredOrThePageAsksAlways)
{
    TComRegistration registered;
    registered.version = "1,0,0,0";
    TAcxObject object;
    struct TCase {
        bool registered;
        const char* pageVersion;
        bool download;
    };
    const TCase cases[] = {
        { false, "1,0,0,0", true },
        { false, "", true },
        { true, "1,0,0,0", false },
        { true, "1,0,0,1", true },
        { true, "", false },
        { true, "-1,-1,-1,-1", true },
    };
    for (const TCase& c : cases) {
        object.version = c.pageVersion;
        EXPECT_EQ(AcxNeedsDownload(c.registered ? std::optional(registered) : std::nullopt, object), c.download)
            << c.registered << " " << c.pageVersion;
    }
}

// The sample control's library as a server would package it: installed, registered through its own entry
// point, and found again through the registration.
TEST(AcxInstall, AVerifiedPackageIsInstalledPrivatelyAndRegistersItself)
{
    TTempFolder folder;
    TConfigHome home(folder.Path() + "config");
    TAcxPackage package;
    package.classId = kSampleClass;
    package.name = "SampleControl";
    package.version = "1,0,0,0";
    package.files = { { "libsample.so", ReadAll(DORVAN_SAMPLE_CONTROL) }, { "LICENSE", "text" } };
    ASSERT_GT(package.files[0].bytes.size(), 1000u);

    std::string why;
    const auto library = AcxInstallPackage(package, folder.Path() + "data", why);
    ASSERT_TRUE(library.has_value()) << why;
    const std::string installed = folder.Path() + "data/controls/0D0E5A11-7C3B-4E2A-915D-6A2F0B83C417/1.0.0.0";
    EXPECT_EQ(*library, installed + "/libsample.so");
    EXPECT_EQ(ModeOf(installed), 0700u);
    EXPECT_EQ(ModeOf(folder.Path() + "data/controls"), 0700u);
    EXPECT_EQ(ModeOf(*library), 0700u);
    EXPECT_EQ(ModeOf(installed + "/LICENSE"), 0600u);

    ASSERT_TRUE(AcxRegisterLibrary(*library, why)) << why;
    const auto registration = ComRegisteredClass(kSampleClass);
    ASSERT_TRUE(registration.has_value());
    EXPECT_EQ(registration->library, *library) << "the installed copy registers itself, not the build's";
    EXPECT_EQ(registration->version, "1,0,0,0");

    // Installed again over itself (a page asking always): written aside and renamed, never in place.
    ASSERT_TRUE(AcxInstallPackage(package, folder.Path() + "data", why).has_value()) << why;
    EXPECT_FALSE(folder.Exists("data/controls/0D0E5A11-7C3B-4E2A-915D-6A2F0B83C417/1.0.0.0/libsample.so.new"));

    TAcxPackage odd = package;
    odd.version = "1,0/../../x";
    EXPECT_FALSE(AcxInstallPackage(odd, folder.Path() + "data", why).has_value());
    EXPECT_EQ(why, "the package's version is not one");
    folder.Write("notalibrary.so", "not ELF");
    EXPECT_FALSE(AcxRegisterLibrary(folder.File("notalibrary.so"), why));
    EXPECT_NE(why.find("cannot be loaded"), std::string::npos) << why;
}

TEST(AcxInstall, AServerIsKnownOnceTheUserAgreedToOpenIt)
{
    TTempFolder folder;
    const TAcxKnownServers servers(folder.Path() + "config");
    EXPECT_FALSE(servers.IsKnown("PC12:8080"));
    TAcxKnownServers writer(folder.Path() + "config");
    ASSERT_TRUE(writer.Remember("PC12:8080"));
    ASSERT_TRUE(writer.Remember("[::1]:81"));
    EXPECT_TRUE(servers.IsKnown("PC12:8080"));
    EXPECT_TRUE(servers.IsKnown("[::1]:81"));
    EXPECT_FALSE(servers.IsKnown("PC12:80"));
    EXPECT_FALSE(servers.IsKnown("pc13:8080"));
    EXPECT_EQ(ModeOf(folder.Path() + "config"), 0700u);
    EXPECT_EQ(ModeOf(folder.Path() + "config/servers.ini"), 0600u);
    EXPECT_FALSE(TAcxKnownServers("").IsKnown("PC12:8080"));
}
