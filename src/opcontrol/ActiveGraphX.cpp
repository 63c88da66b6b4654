/*
 * Exposes the control over COM while keeping what instances share in one static library object:
 * the property state and the back form. Each instance raises the count when built and lowers it
 * when destroyed, and the back form lives between the first and the last. Gets and puts of
 * HostAdd, Language and AcxParams go to the shared state, the other members to the base form.
 * SetContainer ties the back form to its owner's window, and the loop calls reach it through
 * whichever instance is asked.
 */
#include "opcontrol/ActiveGraphX.h"

#include "opcontrol/Intl.h"

#include <arpa/inet.h>
#include <charconv>
#include <limits>
#include <memory>
#include <netdb.h>
#include <sys/socket.h>
#include <utility>

namespace corvane {

namespace {

constexpr std::int32_t kAnyInt = std::numeric_limits<std::int32_t>::max();
// The unsigned value lies above INT32_MAX, so the cast stores it as a negative number with the
// same bits.
constexpr std::int32_t kClBtnFace = static_cast<std::int32_t>(0x8000000Fu);

// One per loaded library: freed when the library goes (its static destructor), if an instance is still alive.
struct TLibraryState {
    // Declared before backForm, whose constructor is given this state: members are destroyed in
    // reverse order, so the state outlives the form.
    TControlState state;
    std::unique_ptr<TBackFiche> backForm;
    ~TLibraryState() { backForm.reset(); }
};

TLibraryState& Library()
{
    // Built at the first call from any function here, so no order of static initialisation
    // matters.
    static TLibraryState library;
    return library;
}

} // namespace

TControlState& ControlState() { return Library().state; }
// A borrowed pointer: it dangles once the last instance or ControlLibraryEnd frees the form, so
// ask again instead of keeping it.
TBackFiche* BackForm() { return Library().backForm.get(); }
void ControlLibraryEnd() { Library().backForm.reset(); }

std::optional<std::uint32_t> ResolveHostName(std::string_view host)
{
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // This call blocks until the resolver answers, so a HostAdd put with a host name holds its
    // caller that long. The copy to a string supplies the terminating zero a view may lack.
    if (::getaddrinfo(std::string(host).c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return std::nullopt;
    // The cast holds because the hints ask for AF_INET alone.
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    // Turned from network to host order, as DottedAddress expects the first number in the top
    // byte, and copied out before the list is freed.
    const std::uint32_t result = ntohl(address->sin_addr.s_addr);
    ::freeaddrinfo(found);
    return result;
}

std::span<const TComFormProperty> TActiveGraphX::FormProperties()
{
    using K = TComFormValueKind;
    // The static array keeps the returned span valid. Its size is written out, so change 18 with
    // the rows: a missing row would leave a zero-filled entry.
    static constexpr std::array<TComFormProperty, 18> kProperties { {
        { kDispVisible, K::Boolean, 0, 1 },
        { kDispAutoScroll, K::Boolean, 0, 1 },
        { kDispAutoSize, K::Boolean, 0, 1 },
        { kDispAxBorderStyle, K::Integer, 0, 3 }, // afbNone, afbSingle, afbSunken, afbRaised
        { kDispCaption, K::Text, 0, 0 },
        { kDispColor, K::Integer, std::numeric_limits<std::int32_t>::min(), kAnyInt },
        { kDispFont, K::Text, 0, 0 }, // the font's name
        { kDispKeyPreview, K::Boolean, 0, 1 },
        { kDispPixelsPerInch, K::Integer, 1, kAnyInt },
        { kDispPrintScale, K::Integer, 0, 2 }, // poNone, poProportional, poPrintToFit
        { kDispScaled, K::Boolean, 0, 1 },
        { kDispActive, K::Boolean, 0, 1 },
        { kDispDropTarget, K::Boolean, 0, 1 },
        { kDispHelpFile, K::Text, 0, 0 },
        { kDispDoubleBuffered, K::Boolean, 0, 1 },
        { kDispVisibleDockClientCount, K::Integer, 0, 0 },
        { kDispEnabled, K::Boolean, 0, 1 },
        { kDispCursor, K::Integer, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max() },
    } };
    return kProperties;
}

TActiveGraphX::TActiveGraphX()
    : TActiveGraphX(ResolveHostName)
{ }

// FormProperties is static, so it can be called here before the object exists.
TActiveGraphX::TActiveGraphX(THostResolver resolver)
    : TComActiveForm(FormProperties(), kPropertyTextMax, kDispActive)
    , m_resolver(std::move(resolver))
{
    Initialize();
}

void TActiveGraphX::Initialize()
{
    // The design-time form: 696 x 142, caption "ActiveGraphX", button face, "MS Sans Serif".
    Form().Set(kDispVisible, 1);
    Form().Set(kDispAxBorderStyle, 0);
    Form().Set(kDispCaption, 0, "ActiveGraphX");
    Form().Set(kDispColor, kClBtnFace);
    Form().Set(kDispFont, 0, "MS Sans Serif");
    Form().Set(kDispPixelsPerInch, 96);
    Form().Set(kDispPrintScale, 1);
    Form().Set(kDispScaled, 1);
    Form().Set(kDispEnabled, 1);

    // Counted before the back form is made and before OnCreate fires, so a handler of that event
    // finds the instance counted and the form in place.
    TLibraryState& library = Library();
    ++library.state.controlInstanceCount;
    if (!library.backForm) library.backForm = std::make_unique<TBackFiche>(library.state, this);
    (void)FireEvent(kEventCreate);
}

TActiveGraphX::~TActiveGraphX()
{
    TLibraryState& library = Library();
    // The old count is compared: 1 means this was the last instance. With two instances where the
    // owner goes first, the count drops from 2 to 1 and the form stays, told by OwnerGone; the
    // survivor can take it over in SetContainer.
    if (library.state.controlInstanceCount-- == 1)
        library.backForm.reset();
    else if (library.backForm && library.backForm->Owner() == this)
        library.backForm->OwnerGone();
    (void)FireEvent(kEventDestroy);
}

std::span<const TComMember> TActiveGraphX::Members() const
{
    // This table gives names and kinds alone. A new member kept in the shared state also needs its
    // case in Get and Put, or it falls through to the base form.
    static constexpr std::array kMembers {
        TComMember { "Visible", kDispVisible, TComMemberKind::Property },
        TComMember { "AutoScroll", kDispAutoScroll, TComMemberKind::Property },
        TComMember { "AutoSize", kDispAutoSize, TComMemberKind::Property },
        TComMember { "AxBorderStyle", kDispAxBorderStyle, TComMemberKind::Property },
        TComMember { "Caption", kDispCaption, TComMemberKind::Property },
        TComMember { "Color", kDispColor, TComMemberKind::Property },
        TComMember { "Font", kDispFont, TComMemberKind::Property },
        TComMember { "KeyPreview", kDispKeyPreview, TComMemberKind::Property },
        TComMember { "PixelsPerInch", kDispPixelsPerInch, TComMemberKind::Property },
        TComMember { "PrintScale", kDispPrintScale, TComMemberKind::Property },
        TComMember { "Scaled", kDispScaled, TComMemberKind::Property },
        TComMember { "Active", kDispActive, TComMemberKind::ReadOnlyProperty },
        TComMember { "DropTarget", kDispDropTarget, TComMemberKind::Property },
        TComMember { "HelpFile", kDispHelpFile, TComMemberKind::Property },
        TComMember { "DoubleBuffered", kDispDoubleBuffered, TComMemberKind::Property },
        TComMember { "VisibleDockClientCount", kDispVisibleDockClientCount, TComMemberKind::ReadOnlyProperty },
        TComMember { "Enabled", kDispEnabled, TComMemberKind::Property },
        TComMember { "Cursor", kDispCursor, TComMemberKind::Property },
        TComMember { "AcxParams", kDispAcxParams, TComMemberKind::Property },
        TComMember { "Language", kDispLanguage, TComMemberKind::Property },
        TComMember { "HostAdd", kDispHostAdd, TComMemberKind::Property },
    };
    return kMembers;
}

TComResult TActiveGraphX::Get(std::int32_t memberId, TComVariant& result)
{
    TControlState& state = Library().state;
    switch (memberId) {
    case kDispLanguage: {
        // The language in use, not a pending one.
        const std::optional<std::string> name = LanguageGetName(static_cast<int>(IntlCurrentLanguage()));
        // An index without a name gives an empty variant, still with kComOk.
        result = name ? ComVariantText(*name) : ComVariantEmpty();
        return kComOk;
    }
    case kDispHostAdd:
        result = ComVariantText(state.GetHostAdd());
        return kComOk;
    case kDispAcxParams:
        result = ComVariantText(state.acxParamsText);
        return kComOk;
    default:
        break;
    }
    return TComActiveForm::Get(memberId, result);
}

TComResult TActiveGraphX::Put(std::int32_t memberId, const TComVariant& value)
{
    TControlState& state = Library().state;
    switch (memberId) {
    case kDispLanguage:
        // Applied at the next kernel start, not at the put.
        state.PutLanguage(ComVariantToText(value));
        return kComOk;
    case kDispHostAdd:
        // The state is shared but the resolver belongs to this instance. An unresolved name is no
        // error: the host stays as written and the put succeeds.
        state.PutHostAdd(ComVariantToText(value), m_resolver);
        return kComOk;
    case kDispAcxParams:
        state.PutAcxParams(ComVariantToText(value));
        return kComOk;
    default:
        break;
    }
    return TComActiveForm::Put(memberId, value);
}

TComResult TActiveGraphX::SetContainer(void* window, std::int32_t width, std::int32_t height)
{
    // The back form fills its owner's client area; another instance shows nothing of its own.
    TBackFiche* back = BackForm();
    // Adoption comes before the owner test, so an instance that takes over a form without owner
    // hosts it in the same call.
    if (back != nullptr && back->Owner() == nullptr) back->Adopt(this);
    if (back != nullptr && back->Owner() == this) back->Host(window, width, height);
    if (window != nullptr) FormPaint();
    return kComOk;
}

std::int32_t TActiveGraphX::LoopDescriptor()
{
    TBackFiche* back = BackForm();
    // With no back form there is nothing to wait for, and -1 says so here and in NextDeadline.
    return back != nullptr ? back->Loop().PollDescriptor() : -1;
}

std::int32_t TActiveGraphX::NextDeadline()
{
    TBackFiche* back = BackForm();
    return back != nullptr ? back->Loop().MsUntilNextTimer() : -1;
}

TComResult TActiveGraphX::Pump()
{
    // The loop is shared, so a call through one instance runs the work of the one back form for
    // them all.
    if (TBackFiche* back = BackForm()) (void)back->Loop().RunOnce(0);
    return kComOk;
}

TComServerObject* MakeActiveGraphX() { return new TActiveGraphX; }

} // namespace corvane
