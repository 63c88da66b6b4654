/*
 * Reads and writes control packages: tar archives of a manifest and the files it lists. Reading
 * goes from the whole package's digest (AcxPackageIsKnown, which the caller asks first) to
 * ReadTar, which splits the archive into named views, and then to the manifest, whose lines pick
 * the entries and check their digests; only what the manifest lists reaches the TAcxPackage.
 * Writing builds the manifest text first, then the archive. Both sides share the block size and
 * the form of the octal fields, so a change to one must keep the other in step.
 */
#include "acxhost/AcxPackage.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kBlock = 512;
constexpr std::size_t kMaxFiles = 16;

// A name as the package may carry it: a plain file name.
bool IsPlainName(std::string_view name)
{
    // The size limit leaves room for a NUL in tar's 100-byte name field. Neither slash is in the
    // allowed set below, so a name cannot reach into another folder.
    if (name.empty() || name.size() > 99 || name == "." || name == "..") return false;
    for (const char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
            || c == '_' || c == '-' || c == '+';
        if (!allowed) return false;
    }
    return true;
}

// Reads a tar number field: leading blanks, octal digits, then only blanks or NULs. "0000644" and
// a NUL gives 420; a field without a digit gives nothing, not zero.
std::optional<std::uint64_t> Octal(std::string_view field)
{
    std::uint64_t value = 0;
    std::size_t at = 0;
    while (at < field.size() && field[at] == ' ') ++at;
    bool any = false;
    for (; at < field.size() && field[at] >= '0' && field[at] <= '7'; ++at) {
        if (value > (UINT64_MAX >> 3)) return std::nullopt;
        value = value * 8 + static_cast<std::uint64_t>(field[at] - '0');
        any = true;
    }
    for (; at < field.size(); ++at)
        if (field[at] != ' ' && field[at] != '\0') return std::nullopt;
    if (!any) return std::nullopt;
    return value;
}

void PutOctal(char* field, std::size_t width, std::uint64_t value)
{
    // width - 1 digits and a terminating NUL, as tar writes them.
    std::memset(field, '0', width - 1);
    field[width - 1] = '\0';
    // Fills from the right: 420 puts 4, 4 and 6 over the zeros, giving "0000644" in a field of 8.
    // The value must fit in width - 1 digits, as higher ones are dropped.
    for (std::size_t i = width - 1; i-- > 0 && value != 0; value >>= 3) field[i] = static_cast<char>('0' + (value & 7));
}

// The checksum counts its own eight bytes (148 to 155) as blanks, so it comes out the same before
// and after the field is filled. Bytes are added unsigned: a signed char would change the sum for
// a byte above 127.
std::uint32_t HeaderSum(const char* header)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < kBlock; ++i)
        sum += (i >= 148 && i < 156) ? static_cast<std::uint32_t>(' ') : static_cast<unsigned char>(header[i]);
    return sum;
}

struct TEntry {
    std::string name;
    // A view into the archive handed to ReadTar, so an entry must not outlive those bytes.
    std::string_view bytes;
};

std::optional<std::vector<TEntry>> ReadTar(std::string_view archive, std::string& why)
{
    std::vector<TEntry> entries;
    std::size_t at = 0;
    while (true) {
        // `at` never passes the archive's end, so the subtraction cannot wrap. An archive that
        // ends without a zero block is refused here.
        if (archive.size() - at < kBlock) {
            why = "the package's archive is cut short";
            return std::nullopt;
        }
        const char* header = archive.data() + at;
        if (std::all_of(header, header + kBlock, [](char c) { return c == '\0'; })) return entries;
        const auto sum = Octal(std::string_view(header + 148, 8));
        if (!sum || *sum != HeaderSum(header)) {
            why = "the package's archive is damaged";
            return std::nullopt;
        }
        const std::string_view nameField(header, 100);
        // A name that fills all 100 bytes has no NUL and comes out 100 long, which IsPlainName
        // refuses.
        const std::string name(nameField.substr(0, nameField.find('\0')));
        const auto size = Octal(std::string_view(header + 124, 12));
        const char type = header[156];
        // A ustar header can carry the front part of a path at byte 345; such an entry is refused,
        // since its name field alone is not its whole name.
        const bool hasPrefix = std::memcmp(header + 257, "ustar", 5) == 0 && header[345] != '\0';
        if (!size || (type != '0' && type != '\0') || hasPrefix || !IsPlainName(name)) {
            why = "the package holds something other than plain files";
            return std::nullopt;
        }
        at += kBlock;
        if (*size > archive.size() - at) {
            why = "the package's archive is cut short";
            return std::nullopt;
        }
        if (entries.size() == kMaxFiles) {
            why = "the package holds too many files";
            return std::nullopt;
        }
        for (const TEntry& entry : entries) {
            if (entry.name == name) {
                why = "the package holds a file twice";
                return std::nullopt;
            }
        }
        entries.push_back({ name, archive.substr(at, static_cast<std::size_t>(*size)) });
        // Contents are padded to whole blocks: 700 bytes take 1024. The step is held to what is
        // left, so a last file without its padding brings `at` to the end and the next turn
        // refuses the archive.
        const std::size_t padded = (static_cast<std::size_t>(*size) + kBlock - 1) / kBlock * kBlock;
        at += std::min(padded, archive.size() - at);
    }
}

bool IsDigestText(std::string_view text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

} // namespace

const TAcxPackageFile* TAcxPackage::Library() const
{
    // The pointer goes into `files` and lasts only while the package and that vector stay
    // unchanged. A file named just ".so" does not count.
    for (const TAcxPackageFile& file : files)
        if (file.name.size() > 3 && file.name.ends_with(".so")) return &file;
    return nullptr;
}

bool AcxPackageIsKnown(std::string_view packageBytes, std::span<const std::string_view> knownDigests)
{
    if (packageBytes.size() > kMaxPackageBytes) return false;
    const std::string digest = Sha256Hex(packageBytes);
    return std::find(knownDigests.begin(), knownDigests.end(), digest) != knownDigests.end();
}

std::optional<TAcxPackage> AcxReadPackage(std::string_view packageBytes, std::string& why)
{
    if (packageBytes.size() > kMaxPackageBytes) {
        why = "the package is too large";
        return std::nullopt;
    }
    const auto entries = ReadTar(packageBytes, why);
    if (!entries) return std::nullopt;
    const auto manifest
        = std::find_if(entries->begin(), entries->end(), [](const TEntry& e) { return e.name == "manifest"; });
    if (manifest == entries->end()) {
        why = "the package has no manifest";
        return std::nullopt;
    }
    TAcxPackage package;
    bool hasClass = false;
    std::string_view text = manifest->bytes;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        const std::size_t equal = line.find('=');
        const std::string_view key = line.substr(0, equal);
        const std::string_view value = equal == std::string_view::npos ? std::string_view {} : line.substr(equal + 1);
        if (key == "CLSID") {
            const auto guid = GuidFromText(value);
            if (!guid) break;
            package.classId = *guid;
            hasClass = true;
        } else if (key == "Name") {
            package.name = value;
        } else if (key == "Version") {
            package.version = value;
        } else if (key == "File") {
            // Split at the last blank, which the digest follows. With no blank the digest is empty
            // and the line is refused below.
            const std::size_t blank = value.rfind(' ');
            const std::string_view name = value.substr(0, blank);
            const std::string_view digest
                = blank == std::string_view::npos ? std::string_view {} : value.substr(blank + 1);
            const auto entry
                = std::find_if(entries->begin(), entries->end(), [&](const TEntry& e) { return e.name == name; });
            if (!IsDigestText(digest) || entry == entries->end() || name == "manifest") {
                why = "the manifest lists a file the package does not hold";
                return std::nullopt;
            }
            if (Sha256Hex(entry->bytes) != digest) {
                why = "a file of the package is not the one its manifest names";
                return std::nullopt;
            }
            if (std::any_of(package.files.begin(), package.files.end(),
                    [&](const TAcxPackageFile& f) { return f.name == name; })) {
                why = "the manifest lists a file twice";
                return std::nullopt;
            }
            package.files.push_back({ std::string(name), std::string(entry->bytes) });
        } else {
            why = "the manifest holds a line it cannot read";
            return std::nullopt;
        }
    }
    // AcxInstallPackage makes the folder from the class and version and answers the library's
    // path, so all three are asked for here; a missing Name is let through.
    if (!hasClass || package.version.empty() || package.Library() == nullptr) {
        why = "the manifest names no class, version or library";
        return std::nullopt;
    }
    return package;
}

std::string AcxTarArchive(std::span<const TAcxPackageFile> files)
{
    std::string archive;
    for (const TAcxPackageFile& file : files) {
        char header[kBlock] = {};
        std::memcpy(header, file.name.data(), std::min<std::size_t>(file.name.size(), 99));
        PutOctal(header + 100, 8, 0644);
        PutOctal(header + 108, 8, 0);
        PutOctal(header + 116, 8, 0);
        PutOctal(header + 124, 12, file.bytes.size());
        PutOctal(header + 136, 12, 0);
        header[156] = '0';
        std::memcpy(header + 257, "ustar", 6);
        std::memcpy(header + 263, "00", 2);
        // The sum comes last, when the other fields are in place: six octal digits, a NUL, then
        // the blank at 155. Octal accepts both endings.
        PutOctal(header + 148, 7, HeaderSum(header));
        header[155] = ' ';
        archive.append(header, kBlock);
        archive += file.bytes;
        // The outer remainder keeps a full block from gaining another: 700 bytes get 324 zeros,
        // 1024 get none.
        archive.append((kBlock - file.bytes.size() % kBlock) % kBlock, '\0');
    }
    archive.append(2 * kBlock, '\0');
    return archive;
}

// The file lines have the form AcxReadPackage splits. Texts go in as given, so a line break in a
// name or version would start a line of its own.
std::string AcxManifestText(
    const TGuid& classId, std::string_view name, std::string_view version, std::span<const TAcxPackageFile> files)
{
    std::string text
        = "CLSID=" + GuidText(classId) + "\nName=" + std::string(name) + "\nVersion=" + std::string(version) + "\n";
    for (const TAcxPackageFile& file : files) text += "File=" + file.name + " " + Sha256Hex(file.bytes) + "\n";
    return text;
}

// For AcxReadPackage to take the result back, `files` may hold at most 15 entries, the manifest
// being the sixteenth, and none of them named "manifest", as ReadTar refuses a name met twice.
std::string AcxPackageBytes(
    const TGuid& classId, std::string_view name, std::string_view version, std::span<const TAcxPackageFile> files)
{
    std::vector<TAcxPackageFile> all { { "manifest", AcxManifestText(classId, name, version, files) } };
    all.insert(all.end(), files.begin(), files.end());
    return AcxTarArchive(all);
}
