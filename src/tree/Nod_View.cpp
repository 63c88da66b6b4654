/*
 * Places an owner's block on the schema grid and turns the owner's pins into records and then into
 * the text the schema editor reads. Everything starts from Owner, the parent when it is a resource
 * or function block, else the view itself. ListPins gathers the pin nodes, fills one record for
 * each shown pin and ends in PlacePins, which needs every type and position already set. The text
 * methods only format that result. The place itself travels as "X|Y" through GetValue and
 * SetValue.
 */
#include "tree/Nod_View.h"

#include "kernel/K2QOD.h"
#include "tree/NodPropTable.h"
#include "tree/NodText.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"

#include <charconv>

namespace {

constexpr std::uint16_t kCoordinateMax = 65535;
constexpr std::int32_t kUnplaced = -1;
constexpr std::uint16_t kSideMask = 0x0F;

// The first TNodPropIO children of a node, in child order.
void DirectPins(TNod& owner, std::vector<TNodPropIO*>& out)
{
    // Appends without clearing, so ListPins can put these pins after the ones it has already
    // collected.
    for (TNod* child = owner.FirstChild(); child != nullptr; child = child->NextSibling())
        if (child->IsOfClass(TNodPropIO::StaticClass())) out.push_back(static_cast<TNodPropIO*>(child));
}

// The resource that holds a node (itself included); nil outside any.
TNod* ResourceOf(TNod* node)
{
    for (TNod* n = node; n != nullptr; n = n->Parent())
        if (NodIsResource(n)) return n;
    return nullptr;
}

// Nil stands for an output, an input without a link and a link that has no target; ListPins leaves
// the object and target fields empty for all three.
TNod* InputTarget(TNodPropIO& io)
{
    if (!io.IsInput()) return nullptr;
    TNodAlias* link = NodLinkOf(io);
    return link != nullptr ? link->GetTarget() : nullptr;
}

} // namespace

TViewGrid ViewBlockGrid(std::uint8_t screenSize)
{
    return screenSize == 1 || screenSize == 3 ? TViewGrid { 100, 60 } : TViewGrid { 70, 40 };
}

TViewGrid ViewDiagramGrid(std::uint8_t screenSize)
{
    return screenSize == 1 || screenSize == 3 ? TViewGrid { 140, 80 } : TViewGrid { 80, 58 };
}

// One wrong character gives 0 for the whole field, so "12a" is 0 and not 12. The clamp returns as
// soon as the value passes 65535, which also keeps the sum from overflowing on a long run of
// digits: "70000" gives 65535.
std::uint16_t ViewCoordinate(std::string_view text)
{
    std::uint64_t value = 0;
    if (text.empty()) return 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > kCoordinateMax) return kCoordinateMax;
    }
    return static_cast<std::uint16_t>(value);
}

DORVAN_NOD_CLASS_DEF(TNodView, TNodMajor, ClassInfo(7, TNodView::kClassCode, kDefaultIcon, 0))

TNod* TNodView::Owner() { return OwnerKind() != TOwnerKind::None ? Parent() : this; }

TNodView::TOwnerKind TNodView::OwnerKind() const
{
    const TNod* parent = Parent();
    if (NodIsResource(parent)) return TOwnerKind::Resource;
    if (NodIsFunctionBlock(parent)) return TOwnerKind::Block;
    return TOwnerKind::None;
}

void TNodView::SetPosition(std::uint16_t x, std::uint16_t y)
{
    // An unchanged place sends no notification, so applying the same schema again does not mark
    // the view as changed.
    if (x == m_x && y == m_y) return;
    m_x = x;
    m_y = y;
    Changed();
}

void TNodView::GetDrawInfo(TViewDrawInfo& info) const { info = TViewDrawInfo {}; }

std::string TNodView::GetRelativePath(const TNod* node)
{
    if (node == nullptr) return {};
    // The qualified call cannot come back into this method when the view is its own owner.
    return Owner()->TNod::GetRelativePath(node);
}

void TNodView::StateChanged(TNodCommand kind)
{
    TNodMajor::StateChanged(kind);
    if (kind != TNodCommand::Create) return;
    // A new block is centred on the grid; a loaded view then takes its saved place as its value.
    TViewDrawInfo info;
    GetDrawInfo(info);
    const TViewGrid grid = CreationGrid();
    // Signed arithmetic, because a block larger than the grid gives a negative margin, clamped to
    // 0 below. A plain view has size 0 x 0 on the 70 x 40 grid and so starts at 35|20.
    const int x = (static_cast<int>(grid.width) - info.width) / 2;
    const int y = (static_cast<int>(grid.height) - info.height) / 2;
    // Written directly and not through SetPosition: the first place is part of the creation and is
    // not announced as a change.
    m_x = static_cast<std::uint16_t>(x < 0 ? 0 : x);
    m_y = static_cast<std::uint16_t>(y < 0 ? 0 : y);
}

std::string TNodView::GetCaption() const
{
    const TNod* parent = Parent();
    return parent != nullptr ? NodText::Cut(parent->GetCaption(), kNodCaptionMax) : TNodMajor::GetCaption();
}

bool TNodView::GetValue(QodValue& value)
{
    QodSetString(value, std::to_string(m_x) + "|" + std::to_string(m_y));
    return true;
}

// Text after a second bar is ignored and a missing part counts as 0: "12|34|9" places the block at
// 12, 34 and "12" alone at 12, 0. It reports success whatever the text was.
bool TNodView::SetValue(const QodValue& value)
{
    const std::string text = QodValueToText(value);
    const std::size_t bar = text.find('|');
    const std::string_view all(text);
    const std::string_view first = all.substr(0, bar);
    std::string_view second;
    if (bar != std::string::npos) {
        second = all.substr(bar + 1);
        second = second.substr(0, second.find('|'));
    }
    SetPosition(ViewCoordinate(first), ViewCoordinate(second));
    return true;
}

// ---- pins ------------------------------------------------------------------------------------------

std::vector<TViewPin> TNodView::ListPins(TNodView& pageView, TNod* diagram)
{
    std::vector<TViewPin> pins;
    TNod* owner = Owner();
    // The paths of a block view's link targets are taken from the page's owner (TNodView::GetRelativePath).
    TNod* pageOwner = pageView.Owner();
    std::vector<TNodPropIO*> ios;
    // For a resource drawn on a diagram, the pins found anywhere below its "FNCT" child come first
    // and its direct pins after them; the diagram numbering below follows this order.
    if (diagram != nullptr && OwnerKind() == TOwnerKind::Resource) {
        if (TNod* blocks = owner->ChildByName("FNCT"))
            for (TNod* n = blocks->NextInTreeOfClass(blocks, TNodPropIO::StaticClass()); n != nullptr;
                 n = n->NextInTreeOfClass(blocks, TNodPropIO::StaticClass()))
                ios.push_back(static_cast<TNodPropIO*>(n));
    }
    DirectPins(*owner, ios);

    int nextIn = 0;
    int nextOut = 0;
    for (TNodPropIO* io : ios) {
        if (io->Shown() == 0) continue;
        if (diagram != nullptr && !IOIsEnabled(*io)) continue;
        TViewPin pin;
        pin.io = io;
        pin.type = IODisplayFlags(*io);
        pin.label = IOGetLabel(*io);
        // Always false on a diagram, where disabled pins have already been skipped; only a block
        // view lists both sorts and needs the flag.
        pin.enabled = diagram == nullptr && IOIsEnabled(*io);
        TNod* target = InputTarget(*io);
        if (diagram == nullptr) {
            pin.id = io->GetRelativeName();
            // The stored position may be -1, which PlacePins resolves at the end.
            pin.position = io->Position();
            if (target != nullptr && target->Parent() != nullptr) {
                pin.object = pageOwner->TNod::GetRelativePath(target->Parent());
                pin.target = target->Parent()->TNod::GetRelativePath(target);
            }
        } else {
            pin.id = diagram->TNod::GetRelativePath(io);
            // Inputs and outputs count apart, each by steps of two: three inputs and one output
            // get 0, 2, 4 and 0. No diagram pin is therefore left for PlacePins.
            int& next = io->IsInput() ? nextIn : nextOut;
            pin.position = next;
            next += 2;
            if (target != nullptr) {
                TNod* resource = ResourceOf(target);
                pin.object = resource != nullptr ? diagram->TNod::GetRelativePath(resource) : std::string("#");
                pin.target = diagram->TNod::GetRelativePath(target);
            }
        }
        // A target path means nothing without the object it starts from, so both are sent or
        // neither.
        if (pin.object.empty()) pin.target.clear();
        pins.push_back(std::move(pin));
    }
    PlacePins(pins);
    return pins;
}

// Placed pins keep their positions; the others take free ones of the same parity as the first
// placed pin on their side. With 1, -1, -1 on one side, the first unplaced pin tries 1, clashes
// and takes 3, and the next one takes 5. A side with no placed pin starts at 0.
void TNodView::PlacePins(std::vector<TViewPin>& pins)
{
    // Per side (the type's low four bits): the parity of the first placed pin, and the start value from
    // which the next free position is looked for. Each side keeps its own start, so that the outputs'
    // numbering never leaks into the inputs'.
    std::int32_t start[kSideMask + 1] = {};
    std::int32_t parity[kSideMask + 1] = {};
    std::size_t i = 0;
    std::size_t placed = 0; // the records moved to the end are not walked again
    while (i + placed < pins.size()) {
        if (pins[i].position != kUnplaced) {
            ++i;
            continue;
        }
        const std::uint16_t side = pins[i].type & kSideMask;
        // A parity of 0 also means "not known yet", so an even side is looked up again for each
        // pin and restarts from 0; the clash loop then passes the positions already taken.
        if (parity[side] == 0)
            for (const TViewPin& other : pins)
                if ((other.type & kSideMask) == side && other.position != kUnplaced) {
                    parity[side] = other.position & 1;
                    start[side] = parity[side];
                    break;
                }
        std::int32_t candidate = start[side];
        // The walk starts over after each clash, because a pin already passed may hold the raised
        // candidate.
        for (bool clash = true; clash;) {
            clash = false;
            for (const TViewPin& other : pins)
                if ((other.type & kSideMask) == side && other.position == candidate) {
                    candidate += 2;
                    clash = true;
                    break;
                }
        }
        start[side] = candidate;
        // The index stays where it is, since the erase brings the next record under it.
        TViewPin moved = std::move(pins[i]);
        moved.position = candidate;
        pins.erase(pins.begin() + static_cast<std::ptrdiff_t>(i));
        pins.push_back(std::move(moved));
        ++placed;
    }
}

std::string TNodView::PinListText(const std::vector<TViewPin>& pins)
{
    std::string text;
    AppendPinListText(text, pins);
    return text;
}

// Seven fields a record, with empty ones kept so that the reader can count bars. An enabled,
// unlinked pin ".In" at position 2, type 1, label "Run" gives ".In|2|1|||1|Run".
void TNodView::AppendPinListText(std::string& out, const std::vector<TViewPin>& pins,
    void (*appendLabel)(std::string&, std::string_view), void (*appendText)(std::string&, std::string_view))
{
    const auto appendField = [&](const std::string& text) {
        if (appendText != nullptr)
            appendText(out, text);
        else
            out += text;
    };
    // Room for the longest 32-bit value, 11 characters with its sign, which is why the
    // conversion's error is not looked at.
    char digits[12];
    const auto appendInt = [&](int value) {
        const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
        (void)error;
        out.append(digits, end);
    };
    bool first = true;
    for (const TViewPin& pin : pins) {
        if (!first) out += '|';
        first = false;
        appendField(pin.id);
        out += '|';
        appendInt(pin.position);
        out += '|';
        appendInt(pin.type);
        out += '|';
        appendField(pin.object);
        out += '|';
        appendField(pin.target);
        out += '|';
        out += pin.enabled ? '1' : '0';
        out += '|';
        if (appendLabel != nullptr)
            appendLabel(out, pin.label);
        else
            out += pin.label;
    }
}

void RegisterViewClasses(TNodClassRegistry& registry) { registry.Register(TNodView::StaticClass()); }
