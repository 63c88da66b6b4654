/*
 * Receives JPEG pictures, keeps a bounded history of them as child files, and serves both to
 * browsers. An upload or a value written to the property ends in Receive, which checks the
 * picture, replaces the current one and signals the change. The resource then calls KeepShot,
 * either from PropChanged while its Record input is true or from Process when Trigger rises; that
 * stores the current picture and trims the oldest files. The picture and its reception time are
 * shared state: they name the next kept file and feed the status page, so both are set before the
 * change is signalled.
 */
#include "resources/Ress_SnapShot.h"

#include "html/HTMLBuffer.h"
#include "html/HTMLText.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress_Page.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_BDClass.h"
#include "web/K2QIL.h"
#include "web/Mess_HTTP.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

namespace P = TRessSnapShotProp;

namespace TShotText {
inline constexpr std::int32_t Caption = 4206001; // "Photo Recording "
inline constexpr std::int32_t Witness = 4206301; // "Pulse (2 sec.) upon taking a photo"
inline constexpr std::int32_t Family = 4206601; // "Multi-media"
inline constexpr std::int32_t RecordedPhotos = 4206901; // "Recorded photos"
inline constexpr std::int32_t RecordedPhotoOf = 4207201; // "Recorded photo of"
inline constexpr std::int32_t LastReceived = 4207501; // "Last photo received on"
inline constexpr std::int32_t LastRecorded = 4207801; // "Last photo recorded on"
inline constexpr std::int32_t MaxRecorded = 4208101; // "Maximum number of recorded photos"
inline constexpr std::int32_t ReceptionVariable = 4208401; // "Reception variable"
inline constexpr std::int32_t NotKept = 4208701; // "Photo not kept: "
} // namespace TShotText

constexpr std::int32_t kToolbarImage = 2561400;
// The underscore matters: ParameterPage splits a kept file's name on it and reads the second field
// back as the reception time.
constexpr std::string_view kShotPrefix = "Shot_";
// Used both to build a kept file's name and to parse it again, so the two uses must stay on the
// same format.
constexpr int kShotDateFormat = 8; // YYYYMMDDHHMMSS
constexpr int kDisplayDateFormat = 2; // DD/MM/YYYY HH:MM:SS
// Upper bound of the ID parameter on the kept-picture page. Older files are still reachable
// through the list page, which links to the files themselves.
constexpr int kKeptBackMax = 10;

std::string T(std::int32_t number) { return IntlText(number); }

THTTPRequest* HttpOf(THTMLPage& html) { return dynamic_cast<THTTPRequest*>(&html); }

} // namespace

// ---- the receiving property ------------------------------------------------------------------------------

bool SnapShotPictureAcceptable(std::span<const std::uint8_t> bytes, std::string& reason)
{
    // The cheap tests come first, so the picture walk runs only on data that is neither empty nor
    // over the limit. A picture of exactly kWebUploadMax bytes passes the size test.
    if (bytes.empty()) {
        reason = "no picture was sent";
        return false;
    }
    if (bytes.size() > kWebUploadMax) {
        reason = "the picture is larger than " + WebSizeText(kWebUploadMax);
        return false;
    }
    TWebImageKind kind = TWebImageKind::None;
    if (!WebPictureCheck(bytes, kind, reason)) return false;
    // The walk also accepts pictures of other kinds, so one that is well formed can still be
    // refused here.
    if (kind != TWebImageKind::Jpeg) {
        reason = "not a JPEG picture";
        return false;
    }
    return true;
}

DORVAN_NOD_CLASS_DEF(TNodSnapShot, TNodPropVirtualBLOB, ClassInfoFixed(0, 0, 0, 0))

bool TNodSnapShot::GetValue(QodValue& value)
{
    // The picture never goes into the saved tree.
    if (Root() != nullptr && Root()->SavingConfig()) return false;
    QodSetBlob(value, m_picture.get());
    return true;
}

// Receive takes ownership of its buffer, so the value's bytes are copied into a new one and the
// value's own buffer is left alone. The refusal reason is dropped here: the caller learns only
// true or false.
bool TNodSnapShot::SetValue(const QodValue& value)
{
    TBuffer* buffer = QodValueToBuffer(value);
    if (buffer == nullptr || State() != TNodState::Running) return false;
    auto picture = std::make_unique<TBuffer>(0, 1024);
    picture->Append(buffer->Bytes());
    std::string reason;
    return Receive(std::move(picture), reason);
}

bool TNodSnapShot::Receive(std::unique_ptr<TBuffer> picture, std::string& reason)
{
    if (picture == nullptr || State() != TNodState::Running) {
        reason = "the resource does not run";
        return false;
    }
    if (!SnapShotPictureAcceptable(picture->Bytes(), reason)) return false;
    // A new buffer each time, never changed in place: a kept picture or an answer being sent holds the one
    // before whole, and the picture kept from this one shares it.
    picture->Compact();
    m_picture = std::shared_ptr<TBuffer>(picture.release());
    // Set together with the picture and before Changed(), because the resource's PropChanged may
    // store the picture under this time.
    m_time = Now();
    Changed();
    return true;
}

// Relies on children standing in the order they were added, oldest first, and counts back from the
// end. With 4 kept files, back 0 gives index 3 and back 1 gives index 2. Files already doomed are
// skipped, and an index outside the history gives null, which WriteList uses as its end mark.
TNodWEBFileImg* TNodSnapShot::KeptShot(int back)
{
    std::vector<TNodWEBFileImg*> kept;
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling())
        if (auto* shot = child->As<TNodWEBFileImg>(); shot != nullptr && !child->IsDoomed()) kept.push_back(shot);
    if (back < 0 || back >= static_cast<int>(kept.size())) return nullptr;
    return kept[kept.size() - 1 - static_cast<std::size_t>(back)];
}

// Storing does not use up the received picture: a second call without a new reception makes
// another file with the same bytes, named one or more seconds later.
bool TNodSnapShot::StoreShot(std::string& reason)
{
    if (m_picture == nullptr || m_picture->Size() == 0) {
        reason = "no photo was received";
        return false;
    }
    const TWebRoom room = WebStoreRoom(*this, {}, nullptr);
    // The full size is asked of the quota even though the bytes will be shared with the received
    // picture. A picture that fits exactly is accepted.
    if (room.bytes < m_picture->Size()) {
        reason = WebQuotaRefusal(room);
        return false;
    }
    // The name of the reception second; a second picture of the same second takes the next free one.
    TKernelTime time = m_time;
    std::string name;
    // If Shot_20240131120500 exists, Shot_20240131120501 is tried next, through 3600 candidate
    // seconds. Only the name moves on; m_time keeps the true reception time.
    for (int tries = 0; tries < 3600; ++tries, ++time) {
        name = std::string(kShotPrefix) + SecondsToText(time, kShotDateFormat);
        if (ChildByName(name) == nullptr) break;
    }
    // The loop ends either on a free name or with its last candidate still taken, and this second
    // lookup tells the two apart.
    if (ChildByName(name) != nullptr) {
        reason = "no free name for the photo";
        return false;
    }
    TNod* made = TNod::Create(TNodWEBFileImg::StaticClass(), name, *this);
    auto* shot = made != nullptr ? made->As<TNodWEBFileImg>() : nullptr;
    if (shot == nullptr) {
        reason = "the photo could not be made";
        return false;
    }
    if (State() == TNodState::Running) shot->Command(TNodCommand::Start);
    // The kept file shares the received picture's bytes: no copy, and the newest kept picture costs no
    // memory of its own while it is the one received.
    if (!shot->ShareBytes(m_picture)) {
        // Undoes the creation, so that a file without a picture does not stay in the history and
        // get counted.
        FreeChild(*shot);
        reason = "the photo could not be stored";
        return false;
    }
    return true;
}

// Collects the files before freeing any, since freeing during the walk would break the sibling
// chain being followed. Doomed files are neither counted nor freed again.
std::int32_t TNodSnapShot::TrimShots(std::int32_t max)
{
    std::vector<TNod*> kept;
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling())
        if (child->As<TNodWEBFileImg>() != nullptr && !child->IsDoomed()) kept.push_back(child);
    std::size_t n = kept.size();
    // Frees from the front, which is the oldest end. With 12 files and a maximum of 10, indexes 0
    // and 1 go and 10 is returned. A negative maximum counts as 0 and empties the history.
    for (std::size_t i = 0; n > static_cast<std::size_t>(std::max(max, 0)); ++i, --n) FreeChild(*kept[i]);
    return static_cast<std::int32_t>(n);
}

// Removes the kept files but leaves the received picture in place. The caller has to publish the
// new count itself, as Process does.
void TNodSnapShot::ClearShots() { (void)TrimShots(0); }

// A missing or empty picture is answered with an empty image body and no modification time. A page
// that is not an HTTP request is just cleared.
void TNodSnapShot::ServeJpeg(THTMLPage& html, std::shared_ptr<const TBuffer> bytes, TKernelTime modified)
{
    html.Clear();
    THTTPRequest* http = HttpOf(html);
    if (http == nullptr) return;
    http->SetContentType("image/jpeg");
    if (bytes != nullptr && bytes->Size() > 0) {
        http->SetSharedBody(std::move(bytes));
        html.SetLastModified(modified);
    } else {
        http->SetStaticBody({});
    }
}

// The frame name FrRCMain is also the target of the links in WriteList, so a click on a thumbnail
// reloads the large picture and leaves the list as it is.
void TNodSnapShot::WriteFrames(THTMLPage& html)
{
    html.Clear();
    html.Tag(
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\" \"http://www.w3.org/TR/html4/frameset.dtd\">");
    html.Tag("<html><head><META HTTP-EQUIV=\"imageToolbar\" content=\"no\"><title>");
    const std::string caption = Parent() != nullptr ? Parent()->GetCaption() : std::string();
    html.Text(T(TShotText::RecordedPhotoOf) + " \"" + caption + "\"");
    html.Tag("</title></head><frameset cols=\"*,185\" frameborder=\"0\" framespacing=\"0\" border=\"0\">");
    html.Tag(
        "<frame name=\"FrRCMain\" frameborder=\"0\" noresize marginwidth=\"0\" marginheight=\"0\" scrolling=\"no\"");
    html.Attr("src", html.NodPageUrl(this, kPageMain, {}));
    html.Tag(
        "><frame name=\"FrRCList\" frameborder=\"0\" noresize marginwidth=\"0\" marginheight=\"0\" scrolling=\"yes\"");
    html.Attr("src", html.NodPageUrl(this, kPageList, {}));
    html.Tag("></frameset></html>");
}

void TNodSnapShot::WriteMain(THTMLPage& html)
{
    TNodWEBFileImg* shot = nullptr;
    std::string item;
    // ITEM is a path from the root and could name any node, so it counts only when it leads to a
    // direct child of this property. Otherwise the newest picture is shown.
    if (html.FindQueryParam("ITEM", item, 255) && Root() != nullptr)
        if (TNod* named = Root()->FindPath(item); named != nullptr && named->Parent() == this)
            shot = named->As<TNodWEBFileImg>();
    if (shot == nullptr) shot = NewestShot();
    if (shot == nullptr) return;
    html.Tag("<table id=\"WShotMain\"><tr><td nowrap>").Text(shot->GetDisplayName()).Tag("</td></tr><tr><td>");
    html.Tag("<img");
    html.Attr("src", html.NodPageUrl(shot, 0, {}));
    html.Attr("alt", shot->GetDisplayName());
    html.Tag("></td></tr></table>");
}

void TNodSnapShot::WriteList(THTMLPage& html)
{
    html.Tag("<table id=\"WShotList\" style=\"width:150px;\">");
    for (int back = 0;; ++back) {
        TNodWEBFileImg* shot = KeptShot(back);
        if (shot == nullptr) break;
        html.Tag("<tr><td><a target=\"FrRCMain\"");
        // The path is written from the root because WriteMain resolves ITEM from there, and it is
        // made fit for a URL because it travels in the query string.
        html.Attr("href", html.NodPageUrl(this, kPageMain, "ITEM=" + HTMLSafeUrl(shot->GetRootPath())));
        html.Attr("title", shot->GetDisplayName());
        html.Tag("><img width=\"160\" height=\"120\" border=\"0\"");
        html.Attr("src", html.NodPageUrl(shot, 0, {}));
        html.Attr("alt", shot->GetDisplayName());
        html.Tag("></a></td></tr>");
    }
    html.Tag("</table>");
}

// The tests run from request method to user rights to body, so a refused user's upload is not
// parsed. Every outcome, good or bad, ends in the same small page carrying one message.
void TNodSnapShot::ReceiveUpload(THTMLPage& html)
{
    std::string message;
    auto* ress = Parent() != nullptr ? Parent()->As<TNodRess>() : nullptr;
    if (!html.IsPostRequest()) {
        message = "a picture is posted, never taken from a link";
    } else if (html.UserLevel() < WriteLevel() || ress == nullptr || !ress->CanCommand(html.Request())) {
        message = "the user may not give pictures to this resource";
    } else {
        // The body is read where it arrived: the file part is found in one pass and copied once, into the
        // buffer that becomes the received picture (and the kept one).
        std::vector<TWebFormPart> parts;
        const TWebFormPart* file = nullptr;
        const bool whole = WebParseMultipart(html.Request().PostedBody(), parts);
        // Takes the first file part that has a file name; further files are ignored. Browsers send
        // a file part with an empty name when the user chose nothing, and that counts as no
        // picture.
        for (const TWebFormPart& part : parts)
            if (file == nullptr && part.isFile && !part.fileName.empty()) file = &part;
        // Tested before the file itself, so a body that was cut short is refused even when a file
        // part was found in it.
        if (!whole) {
            message = "picture refused: the upload is not a whole multipart/form-data body (cut short, or without "
                      "its closing boundary)";
        } else if (file == nullptr) {
            message = "no picture was sent";
        } else {
            std::string reason;
            // Kept apart because the buffer is moved into Receive before the message states the
            // size.
            const std::size_t size = file->data.size();
            std::unique_ptr<TBuffer> bytes = TBuffer::WithRoom(size);
            bytes->Append(file->data.data(), size);
            message = Receive(std::move(bytes), reason) ? "picture received (" + std::to_string(size) + " bytes)"
                                                        : "picture refused: " + reason;
        }
    }
    html.Clear();
    html.Tag("<html><body><p id=\"WShotUpload\">").Text(message).Tag("</p></body></html>");
}

void TNodSnapShot::WriteHTMLPage(THTMLPage& html)
{
    // The pictures are the resource's: seen by the users who may view it.
    auto* ress = Parent() != nullptr ? Parent()->As<TNodRess>() : nullptr;
    // Applies to all sub-pages, the upload included; ReceiveUpload then asks for the stricter
    // right to write.
    if (ress != nullptr && !ress->CanView(html.Request())) {
        html.Clear();
        return;
    }
    switch (html.PageMode()) {
    case kPageFrames:
        WriteFrames(html);
        return;
    case kPageMain:
        WriteMain(html);
        return;
    case kPageList:
        WriteList(html);
        return;
    case kPageReceived:
        ServeJpeg(html, m_picture, m_time);
        return;
    case kPageKept: {
        std::string id;
        // Without an ID the newest picture is served. The number is brought into range rather than
        // refused: 25 becomes 10 and -3 becomes 0.
        const int back = html.FindQueryParam("ID", id, 15) ? std::clamp(StrToIntS(id), 0, kKeptBackMax) : 0;
        TNodWEBFileImg* shot = KeptShot(back);
        // A kept file's date is local time and is converted to UTC, whereas m_time above is passed
        // on unconverted because it is already UTC.
        ServeJpeg(
            html, shot != nullptr ? shot->SharedBytes() : nullptr, shot != nullptr ? LocalToUtc(shot->Date()) : 0);
        return;
    }
    case kPageUpload:
        ReceiveUpload(html);
        return;
    default:
        TNodPropVirtualBLOB::WriteHTMLPage(html);
    }
}

// ---- the resource ----------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodRessSnapShot::kProps[] = {
    NodProp(P::SnapShot, "SnapShot~jpg", TNodSnapShot::StaticClass, kRessPropSaved),
    NodProp(P::Trigger, "Trigger", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(6, 1),
    NodProp(P::Record, "Record", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(10, 1),
    NodProp(P::Clear, "Clear", TNodPropIOInBoolean::StaticClass, kRessPropSaved).Io(14, 1),
    NodProp(P::Count, "Count", TNodPropIOOutVirtualInteger::StaticClass, kRessPropSaved)
        .Get<&TNodRessSnapShot::m_count>()
        .Io(14, 1),
    NodProp(P::MaxCount, "MaxCount", TNodPropVirtualLong::StaticClass, kRessPropSaved)
        .Member<&TNodRessSnapShot::m_maxCount>()
        .Range(1, kMaxCountMax),
};
DORVAN_NOD_CLASS_DEF(TNodRessSnapShot, TNodRess, ClassInfo(1, 649, kDefaultIcon, TShotText::Caption))

TNodRessSnapShot::TNodRessSnapShot()
{
    SetWitnessSourceText(TShotText::Witness);
    AddClassOptions(TRessOption::PulseJournal | TRessOption::NoDelays);
}

TNodSnapShot* TNodRessSnapShot::Receiver()
{
    // The lookup is by class as well as by ID, which is what allows the static cast. Callers must
    // expect null.
    TNod* child = ChildByIdOfClass(P::SnapShot, TNodSnapShot::StaticClass());
    return child != nullptr ? static_cast<TNodSnapShot*>(child) : nullptr;
}

void TNodRessSnapShot::StateChanged(TNodCommand kind)
{
    TNodRess::StateChanged(kind);
    if (kind == TNodCommand::Create) {
        MsTimerStop(m_pulse);
        (void)RessSetIOEnable(*this, P::Record, false, 1, 10);
        (void)RessSetIOEnable(*this, P::Clear, false, 1, 14);
        (void)RessSetIOEnable(*this, P::Count, false, 1, 14);
    } else if (kind == TNodCommand::Start) {
        // The count is taken from the files present in the tree rather than from a remembered
        // number, and a history longer than the maximum is cut at the same time.
        if (TNodSnapShot* receiver = Receiver()) UpdateLong(P::Count, receiver->TrimShots(m_maxCount), m_count);
    }
}

void TNodRessSnapShot::ChildRemoved(TNod& child)
{
    // The input references are told first, so that a later ReadInput does not go through a child
    // that has left the tree.
    m_trigger.Forget(child);
    m_record.Forget(child);
    m_clear.Forget(child);
    TNodRess::ChildRemoved(child);
}

void TNodRessSnapShot::PropChanged(TNod& node)
{
    // Record works as a level: while it is true, each signalled change of the received picture is
    // kept, with no edge needed. It is read last, once the cheaper conditions hold.
    if (node.Parent() == this && node.ID() == P::SnapShot && State() == TNodState::Running
        && ReadInput(m_record, P::Record))
        KeepShot();
    TNodRess::PropChanged(node);
}

// Shared by Trigger and Record. The new picture is stored before the oldest is trimmed, so with a
// maximum of 10 the history briefly holds 11 and the quota must have room for that extra one.
void TNodRessSnapShot::KeepShot()
{
    TNodSnapShot* receiver = Receiver();
    if (receiver == nullptr) return;
    m_refusal.clear();
    // Triggering before any picture has arrived is not reported as a refusal; the status page then
    // shows no message.
    if (!receiver->StoreShot(m_refusal) && receiver->Picture() == nullptr) m_refusal.clear();
    UpdateLong(P::Count, receiver->TrimShots(m_maxCount), m_count);
    // A call during a running pulse starts the two seconds again. Process lowers the witness once
    // the timer has expired.
    MsTimerSet(m_pulse, kPulseMs);
    SetWitnessInput(true);
}

void TNodRessSnapShot::Process()
{
    const bool trigger = ReadInput(m_trigger, P::Trigger);
    // Both edges are remembered but only the rising one keeps a photo, so holding Trigger true
    // gives one picture. The remembered state starts false, so an input already true at the first
    // pass counts as a rise.
    if (trigger != m_lastTrigger) {
        m_lastTrigger = trigger;
        if (trigger) KeepShot();
    }
    // Clear is a level too; the count test stops an input held true from repeating the work on
    // each pass. As it comes after Trigger, a photo just triggered is removed again while Clear is
    // true.
    if (m_count > 0 && ReadInput(m_clear, P::Clear)) {
        if (TNodSnapShot* receiver = Receiver()) receiver->ClearShots();
        UpdateLong(P::Count, 0, m_count);
    }
    SetWitnessInput(m_pulse != kMsTimerStopped && !MsTimerExpired(m_pulse));
}

std::string TNodRessSnapShot::GetValueText() { return std::to_string(m_count); }

void TNodRessSnapShot::FillCatalogEntry(TRessCatalogEntry& entry) const
{
    TNodRess::FillCatalogEntry(entry);
    entry.family = TShotText::Family;
}

void TNodRessSnapShot::WriteToolbar(THTMLPage& html)
{
    TNodRess::WriteToolbar(html);
    if (TNodSnapShot* receiver = Receiver())
        html.ToolbarAddWindow(kToolbarImage, TShotText::RecordedPhotos, TResizable::Yes, 510, 830, "WShots", {},
            TNodSnapShot::kPageFrames, receiver);
}

void TNodRessSnapShot::WriteExtraActions(THTMLPage& html)
{
    // The same level is tested again in ParameterPage, so hiding the tab is not the only barrier.
    if (html.UserLevel() >= 3) html.WriteNodTabIntl(TRessPageText::TabParameters, this, 0, "", TRessPage::Parameters);
}

void TNodRessSnapShot::ParameterPage(THTMLPage& html)
{
    const std::int32_t subPage = html.PageMode();
    TNodSnapShot* receiver = Receiver();
    if (subPage == TRessPage::Status && receiver != nullptr) {
        std::string title = T(TShotText::LastReceived) + " ";
        if (receiver->Picture() != nullptr)
            title += SecondsToText(UtcToLocal(receiver->ReceptionTime()), kDisplayDateFormat);
        title += ",";
        TNodWEBFileImg* newest = receiver->NewestShot();
        if (newest != nullptr) {
            const std::string name = newest->GetName();
            // The kept time comes from the file name, not from the file's date:
            // Shot_20240131120500 gives 20240131120500, read as UTC and shown in local time. A
            // picture whose name was moved to a free second shows that later second.
            const TKernelTime kept = TextToSeconds(StrExtractField(name, 2, '_'), kShotDateFormat);
            title += " " + T(TShotText::LastRecorded) + " " + SecondsToText(UtcToLocal(kept), kDisplayDateFormat) + " ("
                + newest->GetDisplayName() + ")";
        }
        html.Tag("<table id=\"WShotStatus\" style=\"border-collapse:collapse;\"><tr><th colspan=\"2\">");
        html.Text(title).Tag("</th></tr><tr><td style=\"width:300px;text-align:center;\">");
        if (receiver->Picture() != nullptr) {
            html.Tag("<img width=\"320\" height=\"230\"");
            html.Attr("src", html.NodPageUrl(receiver, TNodSnapShot::kPageReceived, {}));
            html.Tag(">");
        }
        html.Tag("</td><td style=\"width:300px;text-align:center;\">");
        if (newest != nullptr) {
            html.Tag("<img width=\"320\" height=\"230\"");
            html.Attr("src", html.NodPageUrl(receiver, TNodSnapShot::kPageKept, "ID=0"));
            html.Tag(">");
        }
        html.Tag("</td></tr></table>");
        // The last refusal stays on the page until the next KeepShot clears or replaces it.
        if (!m_refusal.empty()) {
            html.Tag("<p id=\"WShotRefused\" style=\"color:#C00000;font-weight:bold;\">");
            html.Text(T(TShotText::NotKept) + m_refusal).Tag("</p>");
        }
        return;
    }
    // Users below this level fall through to the base class's page, as does a status request when
    // there is no receiver.
    if (subPage == TRessPage::Parameters && html.UserLevel() >= 3) {
        html.FormTableBegin(300, 23);
        html.WriteChildFieldRowIntl(TShotText::MaxRecorded, P::MaxCount);
        if (receiver != nullptr) html.WriteTextRow(T(TShotText::ReceptionVariable), receiver->GetPath());
        html.TableEnd();
        return;
    }
    TNodRess::ParameterPage(html);
}

// Only the resource class is registered here; the receiving property's class is referred to by the
// property table.
void RegisterRessSnapShotClasses(TNodClassRegistry& registry) { registry.Register(TNodRessSnapShot::StaticClass()); }
