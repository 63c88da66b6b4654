/*
 * Holds two fuzz entries. The first converts the bytes as a file image and walks its frames, then
 * reads the same bytes as HEX lines and, when the mode byte asks for it, as paths to translate.
 * The second builds a small mirror tree and plays made-up exchanges into a TTelecomFiche, checking
 * the queue, the progress and the tree after each one. The helpers between them hold the
 * invariants or hand out the input byte by byte.
 */
#include "entries/FuzzUnitTransfer.h"

#include "kernel/K2Buffer.h"
#include "kernel/K2QOD.h"
#include "platform/os/Check.h"
#include "qop/Mess_QOP.h"
#include "tree/Nod.h"
#include "tree/Nod_Variable.h"
#include "unitforms/OrvanFileTransfert.h"
#include "unitforms/ParamDVNames.h"
#include "unitforms/Telecom.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

// The first byte weighs most: 01 02 gives 258. The cast to an unsigned byte keeps values from 0x80
// up from spreading their sign over the higher bits.
std::uint32_t BigEndian(std::string_view bytes)
{
    std::uint32_t value = 0;
    for (char c : bytes) value = (value << 8) | static_cast<std::uint8_t>(c);
    return value;
}

void CheckFrames(TOrvanFileTransfert& image, bool converted, bool hexText, std::size_t sourceSize)
{
    const std::size_t a = static_cast<std::size_t>(image.AddressSize());
    const std::size_t f = static_cast<std::size_t>(image.FrameSize());
    // The lowest address the next data frame may have: the end of the previous one, or 0 at the
    // start.
    std::uint32_t next = 0;
    std::size_t frames = 0;
    bool ended = false;
    image.Rewind();
    for (std::string frame = image.NextFrame(); !frame.empty(); frame = image.NextFrame()) {
        // This bound also ends the loop: an image that kept handing out frames would abort here
        // instead of running for ever.
        Check(++frames <= sourceSize + 2, "FuzzUnitTransfer: more frames than source bytes");
        Check(!ended, "FuzzUnitTransfer: a frame after the end frame");
        Check(frame.size() <= f, "FuzzUnitTransfer: a frame above its size");
        Check(frame.size() > a, "FuzzUnitTransfer: a frame without data");
        // An address made only of 0xFF bytes marks the end frame, which carries one more address
        // and two bytes: 10 bytes in all when addresses take 4. It skips the order tests below,
        // which are for data frames.
        if (frame.substr(0, a) == std::string(a, '\xFF')) {
            Check(frame.size() == 2 * a + 2, "FuzzUnitTransfer: an end frame of another length");
            ended = true;
            continue;
        }
        const std::uint32_t address = BigEndian(frame.substr(0, a));
        const std::size_t n = frame.size() - a;
        Check(address >= next, "FuzzUnitTransfer: an address going backwards");
        // Raw data must be contiguous: 128 bytes at address 0 put the next frame at 128. HEX text
        // may leave gaps, so there the address need only not go back.
        if (!hexText) Check(address == next, "FuzzUnitTransfer: a raw image that skips bytes");
        if (hexText)
            Check(address >= TOrvanFileTransfert::kFirmwareBase && address + n <= TOrvanFileTransfert::kFirmwareEnd,
                "FuzzUnitTransfer: firmware data outside the firmware's space");
        next = address + static_cast<std::uint32_t>(n);
    }
    // The end frame, the answer of Convert and the fault must agree, whichever way the conversion
    // went.
    Check(ended == converted, "FuzzUnitTransfer: an end frame without data, or data without an end frame");
    Check(converted || image.FramePosition() == 0, "FuzzUnitTransfer: an unconverted image handed out bytes");
    Check(converted == (image.Fault() == TTransferFault::None), "FuzzUnitTransfer: a fault beside converted frames");
    Check(image.IsDone() || !converted, "FuzzUnitTransfer: frames left after the end frame");
}

void CheckHexReader(std::string_view text)
{
    // One record serves for every line, so the size test below would also catch data left over
    // from a longer line before.
    THexRecord record;
    std::size_t lines = 0;
    const std::size_t total = text.size();
    while (!text.empty()) {
        const std::size_t before = text.size();
        // The reader moves the start of this local view past what it read; the caller's view is
        // untouched.
        const bool read = TOrvanFileTransfert::ReadHexLine(text, record);
        Check(text.size() < before, "FuzzUnitTransfer: the HEX reader consumed nothing");
        Check(++lines <= total, "FuzzUnitTransfer: the HEX reader does not end");
        if (!read) break;
        Check(record.count != 255 && record.data.size() == record.count,
            "FuzzUnitTransfer: a sound record whose data is not its count");
    }
}

void CheckNames(std::string_view text)
{
    TNodRootOwner owner = TNodRoot::Create(false, nullptr);
    TNod* system = TNod::Create(TNodFolder::StaticClass(), "System", *owner);
    (void)TNod::Create(TNodVarString::StaticClass(), "PhoneNum", *system);
    (void)TNod::Create(TNodVarString::StaticClass(), "Num", *system);
    // Each path is tried with long and short names and in both directions, under a folder whose
    // two children have names that can be found.
    for (bool shortNames : { false, true }) {
        const TUnitVocabulary window { shortNames, owner.get() };
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find(' ', start);
            if (end == std::string_view::npos) end = text.size();
            // A path is cut at 255 bytes and the rest up to the blank is skipped. Two blanks in a
            // row give an empty path, which is tested too, with class code 0.
            const std::string_view path = text.substr(start, std::min<std::size_t>(end - start, 255));
            for (TNameDirection direction : { TNameDirection::ToLong, TNameDirection::ToShort }) {
                // The path's first byte doubles as the class code, so "A..." is tried with 65.
                const std::int32_t classCode = path.empty() ? 0 : static_cast<std::uint8_t>(path[0]);
                const std::string out = TranslateName(&window, path, system, direction, classCode);
                Check(out.size() <= path.size() + 32, "FuzzUnitTransfer: a converted path grew past a name");
                Check(NameCategory(&window, path, classCode) <= 21, "FuzzUnitTransfer: a category out of range");
            }
            start = end + 1;
        }
    }
}

} // namespace

void FuzzUnitTransfer(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) return;
    // Bit 0 chooses the image kind, bit 1 the link and bit 2 the name checks: 5 means firmware
    // over the local link, with names.
    const std::uint8_t mode = bytes[0];
    const std::span<const std::uint8_t> source = bytes.subspan(1);
    const std::string_view text(reinterpret_cast<const char*>(source.data()), source.size());

    // Declared before the image that is built on it, so that it is still there when the image is
    // destroyed.
    TBuffer buffer(source.size() + 1, 64);
    buffer.Append(source);
    const TImageKind kind = (mode & 1) != 0 ? TImageKind::Firmware : TImageKind::Structure;
    const TFrameLink link = (mode & 2) != 0 ? TFrameLink::Modem : TFrameLink::Local;
    TOrvanFileTransfert image(kind, link, buffer);
    const bool converted = image.Convert(0x12345678);
    Check(image.Convert(0x12345678) == converted, "FuzzUnitTransfer: a second conversion changed the answer");
    // Only a firmware image that starts with a colon is held to the HEX rules; anything else must
    // come out as contiguous raw data.
    CheckFrames(image, converted, kind == TImageKind::Firmware && !text.empty() && text[0] == ':', source.size());
    if (!converted) Check(!TransferFaultText(image).empty(), "FuzzUnitTransfer: a refusal without a text");

    CheckHexReader(text);
    if ((mode & 4) != 0) CheckNames(text.substr(0, 4096));
}

namespace {

// The bytes read one at a time; zero past the end.
class TFuzzBytes {
public:
    explicit TFuzzBytes(std::span<const std::uint8_t> bytes)
        : m_bytes(bytes)
    { }
    bool More() const { return m_at < m_bytes.size(); }
    std::uint8_t Byte() { return m_at < m_bytes.size() ? m_bytes[m_at++] : 0; }
    std::int32_t Long()
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = (value << 8) | Byte();
        return static_cast<std::int32_t>(value);
    }
    std::span<const std::uint8_t> Take(std::size_t n)
    {
        // The position never passes the size, so this subtraction cannot wrap; a request for too
        // much gets what is left.
        n = std::min(n, m_bytes.size() - m_at);
        const auto part = m_bytes.subspan(m_at, n);
        m_at += n;
        return part;
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
};

// The root, nodes that exist at the start, one that does not (":Ress.Gone") and an empty path.
// Entries are picked by remainder, so adding one changes what existing inputs do.
constexpr std::string_view kPaths[] = { ":", ":System", ":System.Identity", ":System.Struc.File", ":Ress", ":Ress.M1",
    ":Ress.Gone", ":System.Struc", "" };

// Every child names its parent. Walked without recursion: answers imported one into another may nest the
// mirror as deep as the unit's paths go.
void CheckTree(const TNod& root)
{
    std::vector<const TNod*> stack { &root };
    while (!stack.empty()) {
        const TNod* node = stack.back();
        stack.pop_back();
        for (TNod* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
            Check(child->Parent() == node, "FuzzUnitDialogue: a child that names another parent");
            stack.push_back(child);
        }
    }
}

} // namespace

void FuzzUnitDialogue(std::span<const std::uint8_t> bytes)
{
    TTelecomFiche::THooks hooks;
    // Declared before the tree because the root's event callback refers to it: the tree is
    // destroyed first and can still raise events.
    TTelecomFiche fiche(hooks);
    TNodRootOwner owner = TNodRoot::Create(false, [&fiche](TNodEvent& event) { fiche.OnMirrorEvent(event); });
    TNodRoot* root = owner.get();
    TNod* system = TNod::Create(TNodFolder::StaticClass(), "System", *root);
    (void)TNod::Create(TNodVarString::StaticClass(), "Identity", *system);
    TNod* struc = TNod::Create(TNodFolder::StaticClass(), "Struc", *system);
    (void)TNod::Create(TNodVarString::StaticClass(), "File", *struc);
    TNod* ress = TNod::Create(TNodFolder::StaticClass(), "Ress", *root);
    (void)TNod::Create(TNodVarLong::StaticClass(), "M1", *ress);
    root->Command(TNodCommand::MakePassive);
    fiche.SetMirror(root);
    // A sound answer to mutate: the mirror's own records.
    TBuffer sound(256, 256);
    (void)root->WriteQODTo(sound, false);

    TFuzzBytes in(bytes);
    // Ends when the bytes run out or after 512 steps; a step begun on the last bytes reads zeros
    // for the rest.
    for (int step = 0; step < 512 && in.More(); ++step) {
        // One byte steers the step: the low three bits are the kind, 0x18 an action before the
        // exchange, 0x20 the source of the answer, 0x40 the width of the progress and 0x80 a
        // time-out. For example 0xB2 is kind 2, timed out, with a mutated sound answer, one byte
        // of progress and request 7 (178 % 19) queued first.
        const std::uint8_t op = in.Byte();
        TQopExchange slot;
        slot.kind = op & 7;
        slot.status = (op & 0x80) != 0 ? TStatus::TimeOut : TStatus::Ok;
        slot.byte = in.Byte() % 5;
        const std::uint8_t which = in.Byte();
        // Below 200 a listed path is taken: 13 gives entry 4, ":Ress". From 200 up the path is raw
        // input of 0 to 55 bytes.
        if (which < 200) {
            slot.path = std::string(kPaths[which % std::size(kPaths)]);
        } else {
            const auto raw = in.Take(which - 200);
            slot.path.assign(reinterpret_cast<const char*>(raw.data()), raw.size());
        }
        // Signed in both widths, so negative values and values far above 100 reach the handler.
        slot.progress = (op & 0x40) != 0 ? in.Long() : static_cast<std::int8_t>(in.Byte());
        TBuffer answer(64, 64);
        if ((op & 0x20) != 0) {
            // The sound answer, cut and with one byte changed.
            answer.Append(sound.Bytes().subspan(0, std::min<std::size_t>(sound.Size(), in.Byte() * 4u + 1)));
            // The size test avoids a remainder by zero. The right side of the assignment is
            // evaluated first, so the mask is read before the position; a zero mask leaves the
            // answer sound.
            if (answer.Size() > 0) answer.Data()[in.Byte() % answer.Size()] ^= in.Byte();
        } else {
            answer.Append(in.Take(in.Byte()));
        }
        // Points to a local of this step, so the pointer is good only until the step ends.
        slot.buffer = &answer;
        QodSetString(slot.value, kPaths[op % std::size(kPaths)]);
        if ((op & 0x18) == 0x18) {
            // A change of the operator's: the mirror queues its write and read-back.
            if (TNod* node = root->FindPath(":System.Identity")) (void)node->SetValueText("U" + std::to_string(step));
        }
        // Runs before the exchange, so the handler can meet a request queued in the same step.
        if ((op & 0x18) == 0x10) (void)fiche.QueueRequest(op % 19, slot.path, (op & 1) != 0, "N", op);
        fiche.OnExplore(slot);

        Check(fiche.QueuedCount() <= TTelecomFiche::kSlots - 1, "FuzzUnitDialogue: more than 99 requests queued");
        Check(fiche.LastProgress() <= 100, "FuzzUnitDialogue: a progress above 100 shown");
        // Holds for a step that started with a time-out too: the handler has to set the status
        // back to Ok.
        Check(slot.status == TStatus::Ok, "FuzzUnitDialogue: the slot's status left set");
        CheckTree(*root);
    }
    // Done while the tree still exists, before the locals are destroyed.
    fiche.ClearRequests();
}
