/*
 * Checks the QK2 container (a header, a body and a four-byte trailer) by packing it with one TQK2
 * object and reading it back with another. The helpers at the top work on stored bytes: a test can
 * take what PackBody wrote, change a byte and seal the trailer again, so that it reaches the
 * checks that come after the trailer. The fixture prepares the kernel, its identity text and a
 * fixed clock, because the packed header and fields depend on them. Tests compare the status as
 * well as the bytes, since some containers are read successfully and still flagged.
 */
#include "kernel/K2QK2.h"

#include "kernel/K2Cipher.h"
#include "kernel/K2Frame.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2ReferenceTool.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

std::string Hex(const std::string& bytes) { return TReferenceTool::Hex(bytes); }

// The bytes as stored, with the header byte and the last byte put back in place.
std::string Unswapped(std::string stored)
{
    // The exchange is its own inverse, so the same call turns stored bytes into plain ones and
    // plain ones back into stored ones. Below 48 bytes nothing is exchanged.
    if (stored.size() >= 48) std::swap(stored[29], stored.back());
    return stored;
}

// Reads from the highest byte down, so the byte at the lowest position ends up lowest: 24 00 00 00
// in hex gives 36. The cast to an unsigned byte keeps a char of 0x80 or more from being
// sign-extended over the bits above it. Four bytes must be present from the given position on.
std::uint32_t Le32(const std::string& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return v;
}

// Counterpart of Le32. It overwrites four existing bytes and does not extend the string.
void PutLe32(std::string& bytes, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

// Rewrites the trailer of stored bytes (a writer that damaged the header and still sealed it).
std::string Reseal(const std::string& stored)
{
    // Takes and returns the stored form. The trailer is computed over the bytes in their
    // unexchanged order, so the exchange is undone first and made again at the end. At least four
    // bytes are needed, or the size minus 4 wraps around.
    std::string plain = Unswapped(stored);
    const std::uint32_t crc = Crc32Update(kCrc32Start,
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size() - 4));
    PutLe32(plain, plain.size() - 4, crc);
    return Unswapped(plain);
}

} // namespace

class QK2Test : public ::testing::Test {
protected:
    // Runs before each test, so the identity text that PackWritesProductAndApplicationFields puts
    // in place does not leak into another test.
    void SetUp() override
    {
        KernelInit();
        SetKernelIdentityText("Dorvan-Tool");
    }

    // A QOD body of n string records.
    static void FillBody(TBuffer& body, int records, const std::string& text = "value")
    {
        // Record i is named "N" plus i and holds the text plus i, so "value1" is a known piece of
        // body to search for. A failed ASSERT leaves only this function; the calling test goes on.
        for (int i = 0; i < records; ++i) {
            QodValue v;
            QodSetString(v, text + std::to_string(i));
            v.name = "N" + std::to_string(i);
            ASSERT_TRUE(QodAppend(body, v, TQodAttributes::With));
        }
    }

    // Packs one body in a new container and returns the stored form. The default soft kind 9 is
    // the word seen as 09000000 in the layout test. The function returns a value, so it can only
    // use EXPECT: a failed Pack is recorded and the test continues with whatever ToString gives.
    std::string PackBody(const std::string& body, std::uint8_t mode, std::uint32_t softKind = 9)
    {
        TQK2 writer(kQK2BodyQod, kQK2DefaultConfigKey, mode, 64, 0);
        writer.SetIdentityWords(KernelConfig().HINDICE, softKind);
        writer.Body()->AddStr(body);
        EXPECT_TRUE(writer.Pack());
        return writer.ToString();
    }

    // As a member it is constructed before SetUp runs and lives until the test is over, so the
    // write time in the header is a constant.
    TFakeClock m_clock; // writes are dated 2007-05-15 05:33:29 UTC
};

TEST_F(QK2Test, PlainContainerLayoutByteForByte)
{
    // The literal is split because a hex escape takes every hex digit that follows: "\x02ab" in
    // one piece would be a single escape. The four bytes are one string record, type 7, length 2,
    // "ab".
    const std::string stored = PackBody("\x07\x02"
                                        "ab",
        kQK2Plain);
    // Words are stored low byte first. The body length 4 is at offset 10, the header length 0x24 =
    // 36 at 14, the version 4, 3, 0 at 22 and the mode at 25. Both times count seconds from the
    // start of 2000: 0x15cb4c00 is 365644800, or 4232 days, which is 3 August 2011; 0x0ddc02a9 is
    // 232522409, or 2691 days and 20009 seconds.
    const std::string header = "4b32"
                               "00000000"
                               "09000000"
                               "04000000"
                               "24000000"
                               "0000"
                               "1200"
                               "040300"
                               "00"
                               "01"
                               "02"
                               "004ccb15" // built 03/08/2011
                               "a902dc0d"; // written 2007-05-15 05:33:29
    ASSERT_EQ(stored.size(), 36u + 4u + 4u); // below 48 bytes: no exchange
    EXPECT_EQ(Hex(stored.substr(0, 40)), header + "07026162");
    // The trailer is zlib's CRC-32 without its final inversion, low byte first.
    const std::string crc = TReferenceTool::Python("zlib.crc32(d) ^ 0xFFFFFFFF", stored.substr(0, 40));
    // An empty answer from the tool ends the test here, so the comparison below is made only with
    // a real number.
    ASSERT_FALSE(crc.empty());
    EXPECT_EQ(std::to_string(Le32(stored, 40)), crc);
    // When the trailer is the register itself, low byte first, each of its bytes cancels the
    // matching register byte. Running the sum over the trailer too therefore ends at 0.
    EXPECT_EQ(Crc32Update(kCrc32Start,
                  std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size())),
        0u);
}

TEST_F(QK2Test, RoundTripsEveryModeWithFieldsAndTheByteExchange)
{
    TQOD body(16, 16);
    FillBody(body, 50);
    const std::string plainBody = body.ToString();
    for (std::uint8_t mode : { kQK2Plain, kQK2Aes, kQK2AesSubstituted }) {
        TQK2 writer(kQK2BodyQod, kQK2DefaultConfigKey, mode, 1000000, 0);
        writer.Body()->AddStr(plainBody);
        ASSERT_TRUE(writer.SetFieldText(kQK2FieldConfigName, "Site Nord", TQK2Encipher::Enciphered));
        ASSERT_TRUE(writer.Pack());
        EXPECT_EQ(writer.Status(), TQK2Status::Correct);
        const std::string stored = writer.ToString();
        // The body text must not be visible in either enciphered mode. In plain mode it is stored
        // as it is, so the search is left out.
        if (mode != kQK2Plain) {
            EXPECT_EQ(stored.find("value1"), std::string::npos);
        }

        // Stored: one header byte and the last byte exchanged; put back, the CRC register ends at 0.
        const std::string plain = Unswapped(stored);
        // This holds as long as the two exchanged bytes differ. Before the exchange, offset 29
        // lies in the build time and is 0x4c, so the last trailer byte has to be something else.
        EXPECT_NE(stored, plain);
        EXPECT_EQ(Crc32Update(kCrc32Start,
                      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size())),
            0u);
        const std::uint32_t headerLength = Le32(plain, 14);
        // The two lengths and the trailer account for the whole container, so the field set above
        // must be covered by them as well.
        EXPECT_EQ(plain.size(), headerLength + Le32(plain, 10) + 4);
        EXPECT_EQ(static_cast<std::uint8_t>(plain[25]), mode);

        TQK2 reader(kQK2BodyQod, kQK2DefaultConfigKey, mode, 4096, 0);
        // The field is read before Unpack, while the container still has its packed form.
        reader.Append(stored.data(), stored.size());
        std::string name;
        // A field marked enciphered is read only through a cipher: a plain container refuses it.
        EXPECT_EQ(reader.GetFieldText(kQK2FieldConfigName, name, 63), mode != kQK2Plain);
        EXPECT_EQ(name, mode != kQK2Plain ? "Site Nord" : "");
        ASSERT_TRUE(reader.Unpack()) << static_cast<int>(reader.Status());
        EXPECT_EQ(reader.Status(), TQK2Status::Correct);
        EXPECT_EQ(reader.Body()->ToString(), plainBody);
        // The stamp comes from the stored header, not from settings made on the reader.
        EXPECT_EQ(VersionToText(reader.ContainerStamp()), "v4.3.0 03/08/2011");
    }
}

TEST_F(QK2Test, EncipheredBodyOf12BytesIsStoredAs32)
{
    // Twelve bytes would fit into one 16-byte block, yet the body takes two, so the stored size is
    // not simply the plain size rounded up. The length word at offset 10 holds the stored 32, not
    // the plain 12.
    const std::string stored = PackBody(std::string(12, 'b'), kQK2Aes);
    EXPECT_EQ(Le32(stored, 10), 32u);
    EXPECT_EQ(stored.size(), 36u + 32u + 4u);
}

// With no body, Pack succeeds without writing a header and leaves the bytes already in the
// container alone.
TEST_F(QK2Test, EmptyBodyPacksToNothing)
{
    TQK2 container(kQK2BodyQod, kQK2DefaultConfigKey, kQK2Aes, 64, 0);
    container.AddStr("kept");
    EXPECT_TRUE(container.Pack());
    EXPECT_EQ(container.ToString(), "kept");
}

TEST_F(QK2Test, DamageIsRefusedWithItsStatus)
{
    // 36 bytes are a bare header with no room for a trailer. The text does not start with K2
    // either, yet the status is Damaged and not NotQK2, so the size is judged before the magic.
    TQK2 tiny(kQK2BodyQod, kQK2DefaultConfigKey, kQK2Aes, 64, 0);
    tiny.AddStr(std::string(36, 'K'));
    EXPECT_FALSE(tiny.Unpack());
    EXPECT_EQ(tiny.Status(), TQK2Status::Damaged);

    TQOD body(16, 16);
    FillBody(body, 3);
    const std::string stored = PackBody(body.ToString(), kQK2Aes);

    // The change also breaks the trailer sum, but the status is NotQK2: the magic is judged before
    // the sum.
    std::string badMagic = stored;
    badMagic[1] = 'X';
    TQK2 notQk2(kQK2BodyQod, kQK2DefaultConfigKey, kQK2Aes, 64, 0);
    notQk2.AddStr(badMagic);
    EXPECT_FALSE(notQk2.Unpack());
    EXPECT_EQ(notQk2.Status(), TQK2Status::NotQK2);

    // Any stored byte flipped, other than the magic, is damage, and the container stays as it was.
    for (std::size_t i = 2; i < stored.size(); ++i) {
        std::string flipped = stored;
        // The flipped bit moves with the position, so that all eight bits are tried. At offset 25,
        // for instance, the mode changes, and the status is still Damaged: the sum is judged
        // before the meaning of the header.
        flipped[i] = static_cast<char>(flipped[i] ^ (1 << (i % 8)));
        TQK2 reader(kQK2BodyQod, kQK2DefaultConfigKey, kQK2Aes, 64, 0);
        reader.AddStr(flipped);
        EXPECT_FALSE(reader.Unpack()) << i;
        EXPECT_EQ(reader.Status(), TQK2Status::Damaged) << i;
        EXPECT_EQ(reader.ToString(), flipped) << i;
    }

    // Another body kind.
    TQK2 otherKind(5, kQK2DefaultConfigKey, kQK2Aes, 64, 0);
    otherKind.AddStr(stored);
    EXPECT_FALSE(otherKind.Unpack());
    EXPECT_EQ(otherKind.Status(), TQK2Status::OtherBody);
    // Probe gives the same refusal as Unpack for a foreign body kind.
    EXPECT_FALSE(otherKind.Probe());
}

// One writer and reader pair with the status the reader must report for it.
struct TPlatformCase {
    std::uint32_t writerKind;
    std::uint32_t readerKind;
    TQK2Status status;
};

class QK2PlatformTest : public QK2Test, public ::testing::WithParamInterface<TPlatformCase> { };

// Another platform's container is reported, and its body still comes back.
TEST_P(QK2PlatformTest, IdentityWordTwoIsCompared)
{
    const TPlatformCase& c = GetParam();
    TQOD body(16, 16);
    FillBody(body, 2);
    const std::string stored = PackBody(body.ToString(), kQK2Aes, c.writerKind);
    TQK2 reader(kQK2BodyQod, kQK2DefaultConfigKey, kQK2Aes, 64, 0);
    reader.SetIdentityWords(0, c.readerKind);
    reader.AddStr(stored);
    // Probe and Unpack have to agree on the status, and OtherPlatform does not make either of them
    // fail.
    EXPECT_TRUE(reader.Probe());
    EXPECT_EQ(reader.Status(), c.status);
    EXPECT_TRUE(reader.Unpack());
    EXPECT_EQ(reader.Status(), c.status);
    EXPECT_EQ(reader.Body()->ToString(), body.ToString());
}

// The two kinds need not be equal: a reader of kind 3 accepts 7 but reports 9, and one of kind 10
// accepts 13. 0x109 has the low byte 9 and so matches 9.
INSTANTIATE_TEST_SUITE_P(Kinds, QK2PlatformTest,
    ::testing::Values(TPlatformCase { 7, 3, TQK2Status::Correct }, TPlatformCase { 9, 3, TQK2Status::OtherPlatform },
        TPlatformCase { 0x109, 9, TQK2Status::Correct }, // only the low byte counts
        TPlatformCase { 13, 10, TQK2Status::Correct }, TPlatformCase { 9, 9, TQK2Status::Correct }));

TEST_F(QK2Test, LaterVersionsAreFlaggedButStillRead)
{
    struct TCase {
        const char* version;
        TQK2Status status;
    };
    // The kernel's own version is 4.3.0. 4.2.9 is older although its last part is larger, so the
    // parts are compared from the left. It also carries a later build date than the kernel and is
    // still Correct: the date has no say.
    for (const TCase c : { TCase { "4.3.1", TQK2Status::NewerVersion }, TCase { "4.2.9", TQK2Status::Correct },
             TCase { "5.0.0", TQK2Status::NewerVersion } }) {
        TQK2 writer(kQK2BodyQod, kQK2DefaultConfigKey, kQK2Aes, 64, 0);
        writer.SetStamp(TextToSeconds("01/02/2012", kDateDay), c.version, kStageBeta);
        writer.Body()->AddStr("\x01");
        ASSERT_TRUE(writer.Pack());
        TQK2 reader(kQK2BodyQod, kQK2DefaultConfigKey, kQK2Aes, 64, 0);
        reader.AddStr(writer.ToString());
        EXPECT_TRUE(reader.Unpack()) << c.version;
        EXPECT_EQ(reader.Status(), c.status) << c.version;
        EXPECT_EQ(reader.Body()->ToString(), "\x01");
        EXPECT_EQ(VersionToText(reader.ContainerStamp()), std::string("v") + c.version + "b 01/02/2012");
    }
}

TEST_F(QK2Test, UnknownModeIsRefused)
{
    // A mode that Pack does not know is refused on writing, with the same status a reader gives.
    TQK2 writer(kQK2BodyQod, kQK2DefaultConfigKey, 7, 64, 0);
    writer.Body()->AddStr("x");
    EXPECT_FALSE(writer.Pack());
    EXPECT_EQ(writer.Status(), TQK2Status::OtherPlatform);

    // The mode byte is changed in the unexchanged form and the trailer is sealed again, so the
    // refusal comes from the mode and not from the sum. Reseal expects the stored form, hence the
    // second Unswapped.
    std::string stored = Unswapped(PackBody(std::string(40, 'x'), kQK2Plain));
    stored[25] = 9;
    stored = Reseal(Unswapped(stored));
    TQK2 reader(kQK2BodyQod, kQK2DefaultConfigKey, kQK2Aes, 64, 0);
    reader.AddStr(stored);
    EXPECT_FALSE(reader.Unpack());
    EXPECT_EQ(reader.Status(), TQK2Status::OtherPlatform);
}

// A sealed container whose body cannot be a cipher text (not whole blocks), or that is read with the wrong
// key, is refused: the deciphered length word is never trusted beyond the body.
TEST_F(QK2Test, ImpossibleCipherBodiesAreDamage)
{
    std::string stored = Unswapped(PackBody(std::string(40, 'x'), kQK2Plain));
    stored[25] = kQK2Aes; // 40 bytes are not whole AES blocks
    stored = Reseal(Unswapped(stored));
    TQK2 reader(kQK2BodyQod, kQK2DefaultConfigKey, kQK2Aes, 64, 0);
    reader.AddStr(stored);
    EXPECT_FALSE(reader.Unpack());
    EXPECT_EQ(reader.Status(), TQK2Status::Damaged);
    // A refused container leaves no partial body behind.
    EXPECT_TRUE(reader.Body()->IsEmpty());

    // The trailer covers the enciphered bytes, so it is correct whatever key the reader holds. The
    // wrong key can only show once the body is deciphered.
    const std::string sealed = PackBody(std::string(100, 'y'), kQK2Aes);
    TQK2 wrongKey(kQK2BodyQod, "NotTheKey", kQK2Aes, 64, 0);
    wrongKey.AddStr(sealed);
    EXPECT_FALSE(wrongKey.Unpack());
    EXPECT_EQ(wrongKey.Status(), TQK2Status::Damaged);
}

TEST_F(QK2Test, PlainVariantIsTakenAsItIs)
{
    // Magic, a header length below 36, the body length, the body, and four zero bytes at the end.
    std::string bytes(20, '\0');
    bytes[0] = 'K';
    bytes[1] = '2';
    // The body starts at the header length, 20, and runs for 5 bytes up to offset 25. The rest of
    // the text before the closing zeros is not part of it.
    PutLe32(bytes, 10, 5);
    PutLe32(bytes, 14, 20);
    bytes += "hello, extra bytes";
    bytes += std::string(4, '\0');
    TQK2 reader(kQK2BodyQod, kQK2DefaultConfigKey, kQK2Aes, 64, 0);
    reader.AddStr(bytes);
    // The reader was set up for kQK2Aes, but this variant is read without deciphering and without
    // a computed trailer.
    ASSERT_TRUE(reader.IsPlain());
    EXPECT_TRUE(reader.Unpack());
    EXPECT_EQ(reader.Status(), TQK2Status::Correct);
    EXPECT_EQ(reader.Body()->ToString(), "hello");
}

TEST_F(QK2Test, HeaderFields)
{
    TQK2 container(kQK2BodyQod, kQK2DefaultConfigKey, kQK2Aes, 64, 0);
    // A failed read clears the text, so a caller that ignores the result does not go on with an
    // old value.
    std::string text = "stale";
    EXPECT_FALSE(container.GetFieldText(kQK2FieldConfigName, text, 63));
    EXPECT_EQ(text, "");

    ASSERT_TRUE(container.SetFieldText(kQK2FieldAppName, "first", TQK2Encipher::Enciphered));
    // Setting an id again replaces its field, which is why the loop below counts two fields and
    // not three.
    ASSERT_TRUE(container.SetFieldText(kQK2FieldAppName, "second", TQK2Encipher::Enciphered));
    ASSERT_TRUE(container.SetFieldText(kQK2FieldRootText, "root", TQK2Encipher::Plain));
    // An empty text is refused and adds no field.
    EXPECT_FALSE(container.SetFieldText(kQK2FieldConfigName, "", TQK2Encipher::Plain));
    TQK2FieldHead head;
    std::size_t dataPosition = 0, position = 0, count = 0;
    // Both positions start at 0 and are carried from call to call; the loop ends when NextField
    // finds no more fields.
    while (container.NextField(head, dataPosition, position)) {
        ++count;
        // The stored id also carries the enciphered flag; the mask 0x7F removes it for the
        // comparison.
        if ((head.id & 0x7F) == kQK2FieldAppName) {
            EXPECT_EQ(head.id, kQK2FieldAppName | kQK2FieldEnciphered);
            EXPECT_EQ(head.length, 16u); // enciphered: one block
        }
    }
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(container.GetFieldText(kQK2FieldAppName, text, 63));
    EXPECT_EQ(text, "second");
    // A value that does not fit is refused, not shortened.
    EXPECT_FALSE(container.GetFieldText(kQK2FieldAppName, text, 5)); // plain length 6 > capacity
    std::size_t length = 99;
    // With a null buffer and capacity 0 the call still succeeds, so it can serve as a test for the
    // field's presence.
    EXPECT_TRUE(container.GetField(kQK2FieldRootText, nullptr, length, 0));
    container.RemoveField(kQK2FieldRootText);
    EXPECT_FALSE(container.GetField(kQK2FieldRootText, nullptr, length, 0));
}

TEST_F(QK2Test, PackWritesProductAndApplicationFields)
{
    // Gives "product|application" for a stored container. The results of the reads are dropped on
    // purpose, because a field that is not there leaves its text empty.
    auto fieldsOf = [](const std::string& stored) {
        TQK2 reader(kQK2BodyQod, kQK2DefaultConfigKey, kQK2Aes, 64, 0);
        reader.AddStr(stored);
        std::string product, app;
        (void)reader.GetFieldText(kQK2FieldProduct, product);
        (void)reader.GetFieldText(kQK2FieldAppName, app);
        return product + "|" + app;
    };
    EXPECT_EQ(fieldsOf(PackBody("x", kQK2Aes)), "|");
    // Soft kind 3 adds a product field made of the identity text, the version and the build date.
    // Kind 9 above gets none.
    EXPECT_EQ(fieldsOf(PackBody("x", kQK2Aes, 3)), "Dorvan-Tool v_4.3.0 (03/08/2011)|");

    SetKernelIdentityText("Station 12");
    // "Dorvan-Tool" led to no application field, while another identity text is written as one.
    EXPECT_EQ(fieldsOf(PackBody("x", kQK2Aes)), "|Station 12");
    TQK2 writer(kQK2BodyQod, kQK2DefaultConfigKey, kQK2Aes, 64, 0);
    writer.SetNameOverride("Override");
    writer.Body()->AddStr("x");
    ASSERT_TRUE(writer.Pack());
    // The override takes precedence over the identity text, which is still "Station 12" here.
    EXPECT_EQ(fieldsOf(writer.ToString()), "|Override");
    // The application field that Pack wrote must not stay behind among the writer's own fields.
    EXPECT_TRUE(writer.Fields() == nullptr || writer.Fields()->IsEmpty());
}
