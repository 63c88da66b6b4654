/*
 * Implements the tree nodes that hold a script in its three kinds: task, routine and synoptic
 * event script. A node owns the compiled script in force, a replacement that waits while that one
 * runs, and the last text that failed to compile. Source text arrives through the "Script" child
 * property, which hands it to SetSource on its parent; the run methods execute the script and then
 * let a waiting replacement take over. The second half writes the web pages: a frameset with menu,
 * main and side frames, whose pages load one another by frame name. WriteHTMLPage applies a post
 * first and only then chooses the page, since a rejected text changes which page is shown.
 */
#include "script/Nod_Script.h"

#include "eval/Eval_Formula.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLText.h"
#include "html/HTMLTree.h"
#include "html/HTMLWebText.h"
#include "html/HTMLWriters.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "script/Ress_Script.h"
#include "tree/NodPropTable.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_BDClass.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Property.h"

#include <algorithm>
#include <vector>

namespace {

constexpr std::uint8_t kFlagsSource = 183;
constexpr std::uint8_t kFlagsActorRead = 159;
// The write set is the read set plus one bit (191 = 159 + 32). It goes with the two properties
// that have a setter, ActorValue and SynURL.
constexpr std::uint8_t kFlagsActorWrite = 191;
// These limits are applied with StrLeft, so a longer path, label or text is cut without an error.
constexpr std::size_t kActorPathMax = 127;
constexpr std::size_t kActorLabelMax = 19;
constexpr std::size_t kActorTextMax = 255;
constexpr std::int32_t kIconScript = 14569;

// Texts of the classes and the pages (translated texts of the store, 200 numbers apart).
constexpr std::int32_t kTextTaskCaption = 2421800;
constexpr std::int32_t kTextRoutineCaption = 2422000;
constexpr std::int32_t kTextSynCaption = 2422200;

// Answers the store's text for the number, or the fallback when the store gives an empty one, so a
// caption still shows where a translation is absent.
std::string Text(std::int32_t number, std::string_view fallback)
{
    std::string text = IntlText(number);
    return text.empty() ? std::string(fallback) : text;
}

// Store texts of the pages, by position in this table: number = 2422400 + 200 * index.
enum TPageText : int {
    // The position fixes both the store number and the entry of kPageFallback. Inserting or moving
    // a name here shifts the number of each later text, so a new one belongs at the end of both
    // lists.
    PtInformations,
    PtEdition,
    PtRoutinesList,
    PtReturn,
    PtShowCounts,
    PtLabel,
    PtLibraryName,
    PtStatistics,
    PtRunCount,
    PtLastTime,
    PtMaxTime,
    PtMinTime,
    PtStructure,
    PtFunction,
    PtRoutine,
    PtVariable,
    PtProperty,
    PtMonitoring,
    PtFamily,
    PtLastResult,
    PtSave,
    PtCancel,
    PtNewRoutine,
    PtState,
};
// Must keep the order and the length of TPageText: PageText indexes it without a bounds check.
const char* const kPageFallback[] = { "Script informations", "Script edition", "Routines List", "Return to the script",
    "Display the Executions by Line", "Label", "Library name", "Statistics", "Executions Count",
    "Last Execution Time (ms)", "Maximum Execution Time (ms)", "Minimum Execution Time (ms)", "Structure", "Function",
    "Routine", "Variable", "Property", "Monitoring the Values", "Family", "Last Result", "Save", "Cancel",
    "New routine", "State" };
// For example PtEdition is 1 and reads text 2422600, with "Script edition" as fallback; PtState is
// 23 and reads 2427000.
std::string PageText(TPageText which) { return Text(2422400 + 200 * which, kPageFallback[which]); }

// The script function of the side panel that puts a text into the editor.
constexpr std::string_view kScriptInsert = "WScriptInsert";
// What StrCompareText answers when its first text sorts before the second.
constexpr int kCompareLess = 2;
// Rows of the routine list per page.
constexpr std::int32_t kRoutineRows = 50;

void QodSetText(QodValue& value, std::string_view text) { QodSetString(value, text); }

} // namespace

// ---- classes ---------------------------------------------------------------------------------------------

constinit const TNodPropDecl TNodScript::kProps[] = {
    NodProp(TScriptNodProp::Script, "Script", TNodScriptSource::StaticClass, kFlagsSource),
};
DORVAN_NOD_CLASS_DEF(TNodScript, TNodMajor, ClassInfo(0, 0, kIconScript, 0))

DORVAN_NOD_CLASS_DEF(
    TNodScriptSource, TNodProperty, ClassInfoFixed(static_cast<std::uint8_t>(TQodType::Blob), 0, kDefaultIcon, 0))

DORVAN_NOD_CLASS_DEF(TNodScriptTsk, TNodScript, ClassInfo(0, 3, kIconScript, kTextTaskCaption))

constinit const TNodPropDecl TNodScriptRoutine::kProps[] = {
    NodProp(TScriptNodProp::Library, "Library", TNodPropStr31::StaticClass, kFlagsSource),
};
DORVAN_NOD_CLASS_DEF(TNodScriptRoutine, TNodScript,
    ClassInfo(static_cast<std::uint8_t>(TQodType::String), 6, kIconScript, kTextRoutineCaption))

template <std::string TNodScriptSyn::*Text> void TNodScriptSyn::WriteActorText(const QodValue& value)
{
    // One setter serves both writable actor properties; the member to write is the template
    // argument. A value of another type is turned into text first, then cut to 255.
    this->*Text = StrLeft(QodValueToText(value), kActorTextMax);
}

// The actor of the page event being run, as the script reads it; the script answers in .ActorValue and
// .SynURL.
constinit const TNodPropDecl TNodScriptSyn::kProps[] = {
    NodProp(TScriptNodProp::ActorPath, "ActorPath", TNodPropVirtualString::StaticClass, kFlagsActorRead)
        .Get<&TNodScriptSyn::m_actorPath>(),
    NodProp(TScriptNodProp::ActorLabel, "ActorLabel", TNodPropVirtualString::StaticClass, kFlagsActorRead)
        .Get<&TNodScriptSyn::m_actorLabel>(),
    NodProp(TScriptNodProp::ActorValue, "ActorValue", TNodPropVirtualString::StaticClass, kFlagsActorWrite)
        .Get<&TNodScriptSyn::m_actorValue>()
        .Set<&TNodScriptSyn::WriteActorText<&TNodScriptSyn::m_actorValue>>(),
    NodProp(TScriptNodProp::ActorID, "ActorID", TNodPropVirtualLong::StaticClass, kFlagsActorRead)
        .Get<&TNodScriptSyn::ActorIdNumber>(),
    NodProp(TScriptNodProp::ActorX, "ActorX", TNodPropVirtualShort::StaticClass, kFlagsActorRead)
        .Get<&TNodScriptSyn::m_actorX>(),
    NodProp(TScriptNodProp::ActorY, "ActorY", TNodPropVirtualShort::StaticClass, kFlagsActorRead)
        .Get<&TNodScriptSyn::m_actorY>(),
    NodProp(TScriptNodProp::SynURL, "SynURL", TNodPropVirtualString::StaticClass, kFlagsActorWrite)
        .Get<&TNodScriptSyn::m_synUrl>()
        .Set<&TNodScriptSyn::WriteActorText<&TNodScriptSyn::m_synUrl>>(),
};
DORVAN_NOD_CLASS_DEF(TNodScriptSyn, TNodScript, ClassInfo(0, 11, kIconScript, kTextSynCaption))

void RegisterScriptNodeClasses(TNodClassRegistry& registry)
{
    // Just the three concrete kinds are registered here, not their common base TNodScript nor the
    // property class TNodScriptSource.
    registry.Register(TNodScriptTsk::StaticClass());
    registry.Register(TNodScriptRoutine::StaticClass());
    registry.Register(TNodScriptSyn::StaticClass());
}

// The menu's creation, the routine grid and the side panel's tree all get their folder here, so
// they agree on it. The callers are prepared for null: nothing is created or listed then.
TNod* ScriptRoutineFolder(TNod* node) { return EvalRoutineFolder(node); }

// ---- script node -----------------------------------------------------------------------------------------

TNodScript::~TNodScript() = default;

// The derived classes call this first in their own StateChanged, because on Create it sets
// m_context, which MakeScript then passes to the new script.
void TNodScript::StateChanged(TNodCommand kind)
{
    TNodMajor::StateChanged(kind);
    switch (kind) {
    case TNodCommand::Create:
        // A script below a TNodRessScript works in the context of that parent, so the parent's
        // inputs and outputs are the ones WriteMonitor lists. Elsewhere the node is its own
        // context.
        m_context = Parent() != nullptr && Parent()->IsOfClass(TNodRessScript::StaticClass()) ? Parent() : this;
        break;
    case TNodCommand::Destroy:
        m_rejected.reset();
        m_script.reset();
        break;
    default:
        break;
    }
}

// Gives the node a script with no source compiled yet. Context and categories must be set before,
// since the script takes both in its constructor, along with the kind that IsRoutine and
// IsSynchronous report.
void TNodScript::MakeScript()
{
    m_script = std::make_unique<TScript>(m_context, IsRoutine(), IsSynchronous(), m_categories);
}

std::string TNodScript::SourceText() const { return m_script ? m_script->Listing() : std::string(); }

// Compiles into a fresh TScript, so a text that fails never disturbs the script in force. The
// answer is true in either case; whether the text was accepted shows in m_rejected, which is null
// after a successful compilation and otherwise keeps the failed script with its text for the
// editor.
bool TNodScript::SetSource(std::string_view text)
{
    m_rejected.reset();
    auto script = std::make_unique<TScript>(m_context, IsRoutine(), IsSynchronous(), m_categories);
    if (script->Compile(text)) {
        // A script that writes its own source while it runs keeps running the old one to the end of this
        // run; the new one takes over at once otherwise.
        if (m_script && m_script->Running()) {
            // A second write during the same run replaces the first waiting script, so the last
            // accepted source is the one adopted.
            m_pending = std::move(script);
        } else {
            m_script = std::move(script);
            m_pending.reset();
        }
    } else {
        m_rejected = std::move(script);
    }
    Changed();
    return true;
}

// Called after each kind of run. If the script still reports Running(), as it may when a routine
// was reached from within itself, the swap waits for a later call: replacing m_script now would
// destroy the object that the outer run is executing.
void TNodScript::AdoptPending()
{
    if (m_pending && !(m_script && m_script->Running())) m_script = std::move(m_pending);
}

// ---- the "Script" property ---------------------------------------------------------------------------------

bool TNodScriptSource::GetValue(QodValue& value)
{
    auto* owner = Parent() != nullptr ? Parent()->As<TNodScript>() : nullptr;
    // The BLOB buffer is shared by the readers of the tree, so it is reset before the listing is
    // written into it. Without an owner or a script the answer is still true, with no listing
    // added.
    QodBlobBufferReset();
    TBuffer* shared = QodBlobBuffer();
    if (shared != nullptr && owner != nullptr && owner->Script() != nullptr)
        (void)owner->Script()->WriteListing(*shared, false, false);
    QodSetBlob(value, shared);
    return true;
}

bool TNodScriptSource::SetValue(const QodValue& value)
{
    // Answers true even when there is no script owner or the text does not compile; the failure is
    // kept by the owner and shown by its pages. A value that yields no buffer is compiled as an
    // empty text.
    auto* owner = Parent() != nullptr ? Parent()->As<TNodScript>() : nullptr;
    if (owner == nullptr) return true;
    const TBuffer* buffer = QodValueToBuffer(value);
    // A copy: compiling may read the tree, whose readers share the BLOB buffer.
    const std::string text = buffer != nullptr ? buffer->ToString() : std::string();
    (void)owner->SetSource(text);
    return true;
}

// ---- task --------------------------------------------------------------------------------------------------

void TNodScriptTsk::StateChanged(TNodCommand kind)
{
    // The order matters: the base class sets the context, then the categories are set, and only
    // then can MakeScript build a script from both.
    TNodScript::StateChanged(kind);
    if (kind == TNodCommand::Create) {
        SetCategoriesOnly(kScriptCategories);
        MakeScript();
        CommContextClear(m_line);
    }
}

std::string TNodScriptTsk::GetCaption() const
{
    return Parent() != nullptr ? Parent()->GetCaption() : TNodScript::GetCaption();
}

// The script received its categories when it was constructed, so changing those of the node alone
// would not reach it; the present script is told as well.
void TNodScriptTsk::SetCategories(std::uint8_t categories)
{
    SetCategoriesOnly(categories);
    if (m_script) m_script->SetCategories(categories);
}

// Fills m_line, which Run makes the current line for the time of the script's execution.
void TNodScriptTsk::SetLineContext(char lineEnd, TBuffer* rxBuffer, TBuffer* txBuffer)
{
    CommContextInit(lineEnd, rxBuffer, txBuffer, m_line);
}

// Reading the request also clears it, so one request to close is reported once.
bool TNodScriptTsk::TakeEndRequest()
{
    const bool asked = m_line.closeRequest;
    m_line.closeRequest = false;
    return asked;
}

void TNodScriptTsk::Run()
{
    if (!m_script) return;
    {
        // The inner block ends the line scope before AdoptPending. Adoption has to follow the run,
        // because ScriptRunTask works on the very object that m_script owns and that adoption may
        // replace.
        const TEvalLineScope line(m_line);
        ScriptRunTask(*m_script, m_script.get());
    }
    AdoptPending();
}

// ---- routine -----------------------------------------------------------------------------------------------

void TNodScriptRoutine::StateChanged(TNodCommand kind)
{
    TNodScript::StateChanged(kind);
    if (kind == TNodCommand::Create) {
        // As for a task, the categories come before MakeScript, which hands them to the script.
        SetCategoriesOnly(kScriptCategories);
        MakeScript();
        // The routine's value (its last result) is not saved.
        SetAttrib(static_cast<std::uint8_t>(Attrib() & ~kAttrWritable));
    }
}

std::string TNodScriptRoutine::GetCaption() const
{
    // The caption is the name with the argument names in brackets: a routine Sum whose ArgNames()
    // gives "A,B" shows as "Sum(A,B)". The cut at kNodCaptionMax comes last, so a long list of
    // arguments can lose its closing bracket.
    std::string caption = GetName();
    if (m_script) caption += "(" + m_script->ArgNames() + ")";
    if (caption.size() > kNodCaptionMax) caption.resize(kNodCaptionMax);
    return caption;
}

// Reading the node's value gives the result of the last run as text; it does not run the routine.
bool TNodScriptRoutine::GetValue(QodValue& value)
{
    QodSetText(value, ResultText());
    return true;
}

std::string TNodScriptRoutine::ResultText() const { return m_script ? m_script->ResultText() : std::string(); }

// The text by which the side panel's tree groups routines and which the grid shows as family. It
// is empty when the node has no Library child.
std::string TNodScriptRoutine::LibraryText()
{
    TNod* library = ChildById(TScriptNodProp::Library);
    return library != nullptr ? library->GetValueText() : std::string();
}

// Without a script the call yields Nothing. The reference to the script stays valid through the
// run, because a source written meanwhile waits in m_pending while the script is running; the
// result is taken before AdoptPending may replace the object.
TEvalItem TNodScriptRoutine::RunRoutine(TPileEvalArg& stack, int top, int lowest, TNod* /*context*/)
{
    if (!m_script) return TEvalItem::MakeNothing();
    TScript& script = *m_script;
    TEvalItem result = ScriptRunRoutine(script, stack, top, lowest, &script);
    AdoptPending();
    return result;
}

// ---- synoptic ----------------------------------------------------------------------------------------------

void TNodScriptSyn::StateChanged(TNodCommand kind)
{
    TNodScript::StateChanged(kind);
    if (kind == TNodCommand::Create) {
        // A synoptic script has a category set of its own, different from the constant used for
        // tasks and routines, and it too must be set before MakeScript.
        SetCategoriesOnly(kScriptSynCategories);
        MakeScript();
    }
}

std::string TNodScriptSyn::GetCaption() const
{
    return Parent() != nullptr ? Parent()->GetCaption() : TNodScript::GetCaption();
}

std::string TNodScriptSyn::RunEvent(std::uint8_t event, std::uint16_t actorId, TNod* actor, std::string& value,
    std::size_t valueMax, std::int16_t x, std::int16_t y)
{
    m_actorPath = actor != nullptr ? StrLeft(GetRelativePath(actor), kActorPathMax) : std::string();
    m_actorLabel = actor != nullptr ? StrLeft(actor->GetName(), kActorLabelMax) : std::string();
    m_actorValue = StrLeft(value, kActorTextMax);
    m_actorId = actorId;
    m_actorX = x;
    m_actorY = y;
    // Cleared for each event, so that a URL set by an earlier one is not answered again when this
    // run sets none.
    m_synUrl.clear();
    if (!m_script) return {};
    // m_event is nonzero only around the run if the event number is; it is put back to 0 before
    // the results are handed out.
    m_event = event;
    ScriptRunSynEvent(*m_script, event);
    m_event = 0;
    AdoptPending();
    // If the script did not write .ActorValue, this is the incoming text. Two limits apply: with
    // valueMax 20, a written text of 300 characters is first cut to 255 by the setter and then to
    // 20 here.
    value = StrLeft(m_actorValue, valueMax);
    return m_synUrl;
}

// ---- pages -------------------------------------------------------------------------------------------------

namespace {

std::string PageUrl(THTMLBuffer& html, TNod* node, std::int32_t page) { return html.NodPageUrl(node, page, ""); }

// A script statement that loads a sub-page of the node into a frame of the script's frameset.
std::string LoadFrameScript(THTMLBuffer& html, TNod* node, std::string_view frame, std::int32_t page)
{
    // location.replace loads the frame without adding an entry to the browser's history, so Back
    // does not step through the sub-pages. When the page is open outside the frameset the frame is
    // not found and nothing happens.
    return "try{var F=parent.frames['" + std::string(frame) + "'];if(F)F.location.replace('"
        + JSStrEscape(PageUrl(html, node, page)) + "');}catch(e){}";
}

// The type "button" keeps a click from submitting the form around the menu of the routines page.
// The scripts passed in write their JavaScript strings in single quotes, as they stand inside a
// double-quoted onclick.
void MenuButton(THTMLBuffer& html, std::string_view id, std::string_view caption, std::string_view script)
{
    html.Tag("<button type=\"button\" class=\"WScriptMenu\" id=\"")
        .Text(id)
        .Tag("\" onclick=\"")
        .Text(script)
        .Tag("\">");
    html.Text(caption).Tag("</button>&nbsp;");
}

} // namespace

// Posted data are applied before the page is chosen, so the page written already shows their
// effect. A page mode with no case of its own gets the frameset, whose frames then request the
// sub-pages one by one.
void TNodScript::WriteHTMLPage(THTMLPage& html)
{
    HTMLKillParamNod(html);
    std::int32_t page = html.PageMode();
    if (html.PostedData() && html.IsPostRequest()) {
        if (page == TScriptPage::Editor) {
            // The user's level is tested here again, because the editor's readonly attribute only
            // restrains the browser. Either way the post leads on to the listing, unless a
            // rejected text sends it back below.
            if (html.UserLevel() >= WriteLevel()) (void)html.ProcessPostedFormLong({});
            page = TScriptPage::Listing;
        } else if (page == TScriptPage::Info) {
            ApplyInfoPost(html);
        } else if (page == TScriptPage::RoutinesMenu) {
            // The menu form can be posted without its button; a routine is created only when the
            // button reported is the one for a new routine.
            if (html.ProcessPostedForm() == kScriptNewRoutineButton) CreateRoutine(html);
        }
    }
    // As long as a rejected text is kept, the listing gives way to the editor and the main menu to
    // the editor's. For example, saving a source that does not compile goes from Editor to Listing
    // above and back to Editor here, where the user finds the text just typed.
    if (m_rejected) {
        if (page == TScriptPage::Menu) page = TScriptPage::EditorMenu;
        if (page == TScriptPage::Listing) page = TScriptPage::Editor;
    }
    switch (page) {
    case TScriptPage::Menu:
    case TScriptPage::EditorMenu:
    case TScriptPage::InfoMenu:
    case TScriptPage::RoutinesMenu:
        WriteMenu(html, page);
        break;
    case TScriptPage::Listing:
        WriteListingPage(html);
        break;
    case TScriptPage::Editor:
        WriteEditor(html);
        break;
    case TScriptPage::Info:
        WriteInfo(html);
        break;
    case TScriptPage::Routines:
        WriteRoutines(html);
        break;
    case TScriptPage::Side:
        WriteSide(html);
        break;
    case TScriptPage::Monitor:
        WriteMonitor(html);
        break;
    default:
        WriteFrameset(html);
        break;
    }
}

void TNodScript::WriteFrameset(THTMLPage& html)
{
    // This page writes its own doctype and head and does not go through PageBegin, so it starts
    // from a cleared buffer.
    html.Clear();
    const std::string title = ClassCaption(Class()) + " \"" + GetCaption() + "\"";
    html.Tag("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\">\r<html><head><title>")
        .Text(title)
        .Tag("</title></head>\r");
    // Two nested framesets: the outer one keeps 250 pixels at the right for the side panel, the
    // inner one 25 pixels at the top for the menu, and the main frame takes the rest.
    html.Tag("<frameset id=\"FrSWC\" cols=\"*,250\" frameborder=\"0\" framespacing=\"0\" border=\"0\">\r");
    html.Tag("<frameset id=\"FrSMM\" rows=\"25,*\" frameborder=\"0\" framespacing=\"0\" border=\"0\">\r");
    auto frame = [&](std::string_view name, std::int32_t page, std::string_view scrolling) {
        html.Tag("<frame name=\"").Text(name).Tag("\" id=\"").Text(name);
        html.Tag("\" frameborder=\"0\" marginheight=\"0\" marginwidth=\"0\" scrolling=\"").Text(scrolling);
        html.Tag("\" src=\"").Text(PageUrl(html, this, page)).Tag("\">\r");
    };
    // The scripts of the other pages look up FrScriptMenu and FrScriptMain by these names, so a
    // name changed here must change there too.
    frame("FrScriptMenu", TScriptPage::Menu, "no");
    frame("FrScriptMain", TScriptPage::Listing, "auto");
    html.Tag("</frameset>\r");
    frame("FrScriptSlide", TScriptPage::Side, "no");
    html.Tag("</frameset>\r</html>\r");
}

void TNodScript::WriteMenu(THTMLPage& html, std::int32_t page)
{
    html.PageBegin(GetCaption(), 0);
    // Only the routines menu has a submit button and so needs a form. Its post comes back with the
    // RoutinesMenu mode, which leads to CreateRoutine.
    if (page == TScriptPage::RoutinesMenu) html.FormBeginPlain(GetCaption(), this, 0, page);
    html.Tag("<div id=\"WScriptMenu\" style=\"background:#E8E8F0;padding:1px;white-space:nowrap;\">");
    auto load = [&](std::int32_t target) { return LoadFrameScript(html, this, "FrScriptMain", target); };
    switch (page) {
    case TScriptPage::Menu:
        MenuButton(html, "WScriptInfo", PageText(PtInformations), load(TScriptPage::Info));
        MenuButton(html, "WScriptEdit", PageText(PtEdition), load(TScriptPage::Editor));
        MenuButton(html, "WScriptRoutines", PageText(PtRoutinesList), load(TScriptPage::Routines));
        break;
    case TScriptPage::EditorMenu:
        // The button lies in the menu frame but the form in the main frame, so the script submits
        // the first form found there, the one WriteEditor opens.
        MenuButton(html, "WScriptSave", PageText(PtSave),
            "try{parent.frames['FrScriptMain'].document.forms[0].submit();}catch(e){}");
        // Cancelling loads the editor page anew, which drops what was typed and not sent.
        MenuButton(html, "WScriptCancel", PageText(PtCancel), load(TScriptPage::Editor));
        break;
    case TScriptPage::InfoMenu:
        MenuButton(html, "WScriptReturn", PageText(PtReturn), load(TScriptPage::Listing));
        break;
    // Of the pages WriteHTMLPage sends here, only RoutinesMenu reaches this case.
    default:
        MenuButton(html, "WScriptReturn", PageText(PtReturn), load(TScriptPage::Listing));
        // The button shows from level 3; CreateRoutine tests the level again and also asks for the
        // folder's write level, so a user who sees the button may still get no routine.
        if (html.UserLevel() >= 3) {
            html.Tag("<button type=\"submit\" id=\"WScriptNewRoutine\" name=\"")
                .Text(THTMLBuffer::ButtonName(kScriptNewRoutineButton))
                .Tag("\" value=\"1\">")
                .Text(PageText(PtNewRoutine))
                .Tag("</button>");
        }
        // After a creation the list shows the new routine.
        if (html.IsPostRequest()) html.AddOnLoadScriptLine(load(TScriptPage::Routines));
        break;
    }
    html.Tag("</div>");
    html.PageEnd();
}

void TNodScript::WriteListingPage(THTMLPage& html)
{
    html.PageBegin(GetCaption(), 0);
    html.Tag("<div id=\"WScriptListing\">");
    if (m_script) {
        TBuffer listing(4096, 4096);
        (void)m_script->WriteListing(listing, true, m_showCounts);
        html.ComposedListing(listing);
    }
    html.Tag("</div>");
    // Each page of the main frame loads its matching menu when it opens. That keeps the two frames
    // in step, also when a post has ended on another page than the one sent.
    html.AddOnLoadScriptLine(LoadFrameScript(html, this, "FrScriptMenu", TScriptPage::Menu));
    html.PageEnd();
}

void TNodScript::WriteEditor(THTMLPage& html)
{
    html.PageBegin(GetCaption(), 0);
    html.FormBeginPlain(GetCaption(), this, 0, TScriptPage::Editor);
    // The text area is named by the root path of the Script property, so the posted text is
    // written to that property and reaches SetSource through its SetValue.
    TNod* source = ChildById(TScriptNodProp::Script);
    const bool rejected = m_rejected != nullptr;
    // After a failed compilation the refused text is shown, not the source in force, so the user
    // can correct it without typing it again. The red background below marks that state.
    const std::string text = rejected
        ? (m_rejected->RejectedText() != nullptr ? m_rejected->RejectedText()->ToString() : std::string())
        : SourceText();
    html.Tag("<textarea id=\"WScriptEditor\" name=\"")
        .Text(source != nullptr ? source->GetRootPath() : std::string())
        .Tag(
            "\" wrap=\"off\" style=\"width:100%;height:95%;border:0;font-family:courier new,monospace;font-size:10pt;");
    if (rejected)
        html.Tag("background-color:#FF8080;");
    else
        html.Tag("background-color:transparent;");
    html.Tag("\"");
    // Read-only also stops the side panel, whose insert function does nothing when the editor is
    // readOnly.
    if (html.UserLevel() < WriteLevel()) html.Tag(" readonly");
    html.Tag(">");
    html.TextAreaText(text);
    html.Tag("</textarea>");
    html.AddOnLoadScriptLine(LoadFrameScript(html, this, "FrScriptMenu", TScriptPage::EditorMenu));
    html.PageEnd();
}

// Takes the fields that WriteInfo writes under fixed names, then leaves the rest to the general
// form processing. A user below the write level changes nothing.
void TNodScript::ApplyInfoPost(THTMLPage& html)
{
    if (html.UserLevel() < WriteLevel()) return;
    std::string value;
    if (html.FindPostedField("C_00010002", value, 15)) m_showCounts = StrToBool(value);
    if (IsRoutine() && html.FindPostedField("C_00010001", value, 63)) {
        // The routine keeps its old name when the cleaned one is empty or belongs to another child
        // of the same parent. Finding the node itself under that name is no conflict.
        const std::string name = NameClean(value, TNameMode::Name);
        if (!name.empty() && Parent() != nullptr) {
            TNod* same = Parent()->ChildByName(name);
            if (same == nullptr || same == this) (void)Rename(name);
        }
    }
    // The other fields (the routine's library) are properties of the node.
    (void)html.ProcessPostedForm();
}

void TNodScript::WriteInfo(THTMLPage& html)
{
    html.PageBegin(GetCaption(), 0);
    html.FormBeginPlain(GetCaption(), this, 0, TScriptPage::Info);
    const bool mayWrite = html.UserLevel() >= WriteLevel();
    html.Tag("<fieldset id=\"WScriptInformations\"><legend>").Text(PageText(PtInformations)).Tag("</legend><table>");
    html.Tag("<tr><td>").Text(PageText(PtShowCounts)).Tag("</td><td>");
    // A browser does not send an unchecked box, so the state travels in this hidden field. The
    // visible box has no name; a click copies its state here as True or False and submits the form
    // at once.
    html.Tag("<input type=\"hidden\" name=\"C_00010002\" value=\"").Text(m_showCounts ? "True" : "False").Tag("\">");
    html.Tag("<input type=\"checkbox\" id=\"WScriptShowCounts\"");
    if (m_showCounts) html.Tag(" checked");
    if (!mayWrite) html.Tag(" disabled");
    html.Tag(" onclick=\"this.form.elements['C_00010002'].value=this.checked?'True':'False';this.form.submit();\">");
    html.Tag("</td></tr>");
    if (IsRoutine()) {
        html.Tag("<tr><td>")
            .Text(PageText(PtLabel))
            .Tag("</td><td><input type=\"text\" name=\"C_00010001\" "
                 "maxlength=\"19\" size=\"20\" value=\"");
        html.Text(GetName()).Tag("\"></td></tr>");
        if (TNod* library = ChildById(TScriptNodProp::Library)) {
            html.Tag("<tr><td>")
                .Text(PageText(PtLibraryName))
                .Tag("</td><td><input type=\"text\" maxlength=\"31\" "
                     "size=\"32\" name=\"");
            html.Text(library->GetRootPath()).Tag("\" value=\"").Text(library->GetValueText()).Tag("\"></td></tr>");
        }
        if (mayWrite)
            html.Tag("<tr><td></td><td><input type=\"submit\" id=\"WScriptInfoSave\" value=\"")
                .Text(PageText(PtSave))
                .Tag("\"></td></tr>");
    }
    html.Tag("</table></fieldset>");
    html.Tag("<fieldset id=\"WScriptStatistics\"><legend>").Text(PageText(PtStatistics)).Tag("</legend><table>");
    auto row = [&](TPageText label, std::string_view value) {
        html.Tag("<tr><td>").Text(PageText(label)).Tag("</td><td>").Text(value).Tag("</td></tr>");
    };
    const TScript* script = m_script.get();
    row(PtState, script != nullptr ? ScriptStateText(script->RunState()) : std::string());
    row(PtRunCount, std::to_string(script != nullptr ? script->RunCount() : 0));
    // Run times are listed for routines only; state and run count appear for each kind of script,
    // with 0 runs when there is none.
    if (IsRoutine() && script != nullptr) {
        row(PtLastTime, std::to_string(script->LastRunTime()));
        row(PtMaxTime, std::to_string(script->LongestRunTime()));
        row(PtMinTime, std::to_string(script->ShortestRunTime()));
    }
    html.Tag("</table></fieldset>");
    html.AddOnLoadScriptLine(LoadFrameScript(html, this, "FrScriptMenu", TScriptPage::InfoMenu));
    html.PageEnd();
}

void TNodScript::CreateRoutine(THTMLPage& html)
{
    // The conditions are tested here and not just at the button, because a post can arrive without
    // it. An empty answer from UniqueChildName means no name was found, and nothing is created.
    TNod* folder = ScriptRoutineFolder(this);
    if (folder == nullptr || html.UserLevel() < 3 || html.UserLevel() < folder->WriteLevel()) return;
    const std::string name = folder->UniqueChildName("SR");
    if (!name.empty()) (void)folder->CreateChild(TNodScriptRoutine::StaticClass(), name, true);
}

void TNodScript::WriteRoutines(THTMLPage& html)
{
    html.PageBegin(GetCaption(), 0);
    html.Tag("<div id=\"WScriptRoutines\">");
    // The grid gets this node as its page, so that it can refuse to delete the routine being
    // shown. A null folder yields a grid without rows.
    auto& grid = html.MakeControl<THTMLGridScriptRoutine>(*this, ScriptRoutineFolder(this));
    grid.Prepare();
    grid.Render();
    html.Tag("</div>");
    html.AddOnLoadScriptLine(LoadFrameScript(html, this, "FrScriptMenu", TScriptPage::RoutinesMenu));
    html.PageEnd();
}

void TNodScript::WriteSide(THTMLPage& html)
{
    html.PageBegin(GetCaption(), 0);
    // A click on a template, or a double click on an item of a tree, puts its text into the editor at the
    // caret, when the editor is open.
    html.AddScriptLine("function WScriptInsert(T){try{var E=parent.frames['FrScriptMain'].document.getElementById("
                       "'WScriptEditor');if(!E||!T||E.readOnly)return;var S=E.selectionStart,X=E.value;"
                       "E.value=X.substring(0,S)+T+X.substring(E.selectionEnd);E.selectionStart=E.selectionEnd="
                       "S+T.length;E.focus();}catch(e){}}");
    html.Tag("<div id=\"WScriptSide\" style=\"font-size:9pt;height:100%;overflow:auto;\">");
    // Opens a collapsible group and leaves it open in the markup: each caller must write the
    // closing details tag after its content.
    auto group = [&](TPageText title, std::string_view id, bool open) {
        html.Tag("<details").Attr("id", id);
        if (open) html.Tag(" open");
        html.Tag("><summary style=\"font-weight:bold;cursor:pointer;\">");
        html.Text(PageText(title)).Tag("</summary>");
    };
    group(PtStructure, "WScriptGroupStructure", true);
    // The templates depend on the kind of script. Their text stands inside a JavaScript string in
    // the onclick, hence the escaping.
    for (const TScriptTemplate& item : ScriptStructureTemplates(IsRoutine(), IsSynchronous())) {
        html.Tag("<div class=\"WScriptItem\" style=\"cursor:pointer;white-space:nowrap;\" onclick=\"WScriptInsert('")
            .Text(JSStrEscape(item.text))
            .Tag("')\">")
            .Text(item.caption)
            .Tag("</div>");
    }
    html.Tag("</details>");

    group(PtFunction, "WScriptGroupFunction", false);
    auto& functions = html.MakeControl<THTMLTreeFonction>(this, "", false, false, "WScriptFunctions");
    // Filled by the node's categories, the same ones its scripts are created with.
    FillFunctionTree(functions, m_categories);
    SetTreeInsertOnDoubleClick(functions, kScriptInsert);
    functions.Render();
    html.Tag("</details>");

    group(PtRoutine, "WScriptGroupRoutine", false);
    auto& routines = html.MakeControl<THTMLTreeScriptRoutine>(this, "", false, false, "WScriptRoutineTree");
    routines.Fill(ScriptRoutineFolder(this), html.UserLevel());
    SetTreeInsertOnDoubleClick(routines, kScriptInsert);
    routines.Render();
    html.Tag("</details>");

    group(PtVariable, "WScriptGroupVariable", false);
    WriteVariableTree(html, *this, "WScriptVariables", kScriptInsert);
    html.Tag("</details>");

    // Only a synoptic script has the actor properties, so the group is left out for tasks and
    // routines.
    if (IsOfClass(TNodScriptSyn::StaticClass())) {
        group(PtProperty, "WScriptGroupProperty", false);
        auto& properties = html.MakeControl<THTMLTreeScriptProperty>(this, "", false, false, "WScriptProperties");
        properties.Fill(*this);
        SetTreeInsertOnDoubleClick(properties, kScriptInsert);
        properties.Render();
        html.Tag("</details>");
    }

    group(PtMonitoring, "WScriptGroupMonitor", true);
    // The monitor sits in a frame of its own because it reloads itself every five seconds;
    // reloading the whole panel would close the groups the user has opened.
    html.Tag("<iframe id=\"WScriptMonitor\" frameborder=\"0\" style=\"width:100%;height:300px;\" src=\"")
        .Text(PageUrl(html, this, TScriptPage::Monitor))
        .Tag("\"></iframe></details></div>");
    html.PageEnd();
}

// ---- help controls -----------------------------------------------------------------------------------------

void THTMLTreeScriptRoutine::Fill(TNod* folder, std::uint8_t userLevel)
{
    if (folder == nullptr) return;
    std::vector<TNodScriptRoutine*> list;
    TNod* child = nullptr;
    // Routines about to be deleted and those the user may not read are left out, by the same test
    // as in the grid's LoadRows.
    while (folder->NextChildOfClass(child, TNodScriptRoutine::StaticClass()))
        if (!child->IsDoomed() && userLevel >= child->ReadLevel())
            list.push_back(static_cast<TNodScriptRoutine*>(child));
    // The family texts are read once and the indexes are sorted, not the nodes, so comparing does
    // not read the Library property again and again.
    std::vector<std::string> families;
    families.reserve(list.size());
    std::vector<std::size_t> order(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        families.push_back(list[i]->LibraryText());
        order[i] = i;
    }
    // Stable: the routines of one family keep the folder's order.
    std::stable_sort(order.begin(), order.end(),
        [&](std::size_t a, std::size_t b) { return StrCompareText(families[a], families[b]) == kCompareLess; });
    // A new branch starts whenever the family differs from the previous one, which works only
    // because the list is sorted. Families "Util", "Math", "Util" for routines 0, 1, 2 give the
    // order 1, 0, 2 and two branches. branchText points into families, which must not change
    // during this loop.
    THTMLTreeItem* branch = nullptr;
    const std::string* branchText = nullptr;
    for (std::size_t i : order) {
        if (branch == nullptr || !StrSameText(*branchText, families[i])) {
            branch = AddItem(nullptr, families[i], "", "", 0, 0, false, false);
            branchText = &families[i];
            if (branch == nullptr) return;
        }
        // The tree shows the caption with its arguments, while the bare name is passed separately
        // as the item's text. A null answer from AddItem ends the filling.
        TNodScriptRoutine& routine = *list[i];
        if (AddItem(
                branch, " " + routine.GetCaption(), routine.GetName(), "", ShownTreeIcon(kIconScript), 0, false, false)
            == nullptr)
            return;
    }
}

void THTMLTreeScriptProperty::Fill(TNodScript& script)
{
    THTMLTreeItem* top = AddItem(nullptr, script.GetName(), "", "", ShownTreeIcon(kIconScript), 0, false, true);
    if (top == nullptr) return;
    TNod* child = nullptr;
    while (script.NextChild(child)) {
        // The source itself is not offered. The other children are passed with a leading dot, the
        // form in which a script names its own properties.
        if (child->ID() == TScriptNodProp::Script) continue;
        if (AddItem(top, child->GetName(), "." + child->GetName(), "", ShownTreeIcon(ItemIcon(child)), 0, false, false)
            == nullptr)
            return;
    }
}

THTMLGridScriptRoutine::THTMLGridScriptRoutine(TNodScript& page, TNod* folder)
    : THTMLGrid(&page, 0, static_cast<std::int32_t>(TRoutineColumn::Label), TGridSortLinks::Yes, kRoutineRows)
    , m_page(page)
    , m_folder(folder)
{
    // The keys given to the columns below come back in CellText, CompareRows and RenderRow, so a
    // new column needs a case in CellText and in RenderRow.
    SetFillHeight(false);
    SetFilterOn(false);
    auto column = [&](TRoutineColumn key, std::int32_t width, std::string_view title, bool sortable) {
        AddColumn(width, TGridAlign::Left, title, sortable, false, static_cast<std::uint32_t>(key));
    };
    column(TRoutineColumn::Open, 20, "", false);
    column(TRoutineColumn::Label, 200, PageText(PtLabel), true);
    column(TRoutineColumn::Family, 200, PageText(PtFamily), true);
    column(TRoutineColumn::LastResult, 200, PageText(PtLastResult), true);
    column(TRoutineColumn::RunCount, 100, PageText(PtRunCount), true);
    column(TRoutineColumn::Spare, 0, "", false);
    column(TRoutineColumn::Delete, 20, "", false);
}

// A row is the routine node itself, passed as an untyped pointer. The other methods cast it back
// without a check, so nothing but a TNodScriptRoutine may be added here.
void THTMLGridScriptRoutine::LoadRows()
{
    THTMLBuffer* html = Builder();
    if (m_folder == nullptr || html == nullptr) return;
    const std::uint8_t level = html->UserLevel();
    TNod* child = nullptr;
    while (m_folder->NextChildOfClass(child, TNodScriptRoutine::StaticClass()))
        if (!child->IsDoomed() && level >= child->ReadLevel()) AddRow(child);
}

// Serves both the display and, through CompareCellText, the sorting of the text columns. The
// columns that hold icons or nothing have no text.
std::string THTMLGridScriptRoutine::CellText(void* row, std::uint32_t key)
{
    auto* routine = static_cast<TNodScriptRoutine*>(row);
    if (routine == nullptr) return {};
    switch (static_cast<TRoutineColumn>(key)) {
    case TRoutineColumn::Label:
        return routine->GetCaption();
    case TRoutineColumn::Family:
        return routine->LibraryText();
    case TRoutineColumn::LastResult:
        return routine->ResultText();
    case TRoutineColumn::RunCount:
        return std::to_string(routine->Script() != nullptr ? routine->Script()->RunCount() : 0);
    case TRoutineColumn::Open:
    case TRoutineColumn::Spare:
    case TRoutineColumn::Delete:
        return {};
    }
    return {};
}

int THTMLGridScriptRoutine::CompareRows(void* first, void* second, std::uint32_t key)
{
    // Run counts are compared as numbers, since as text "10" would sort before "9".
    if (static_cast<TRoutineColumn>(key) != TRoutineColumn::RunCount) return CompareCellText(first, second, key);
    auto runs = [](void* row) -> std::uint64_t {
        const TScript* script = static_cast<TNodScriptRoutine*>(row)->Script();
        return script != nullptr ? script->RunCount() : 0;
    };
    const std::uint64_t a = runs(first);
    const std::uint64_t b = runs(second);
    // Compared and not subtracted: a difference of two unsigned 64-bit counts would wrap below
    // zero and need not fit an int.
    return a < b ? -1 : a > b ? 1 : 0;
}

void THTMLGridScriptRoutine::RenderRow(void* row, std::size_t /*index*/)
{
    THTMLBuffer* html = Builder();
    auto* routine = static_cast<TNodScriptRoutine*>(row);
    if (html == nullptr || routine == nullptr) return;
    RowBegin("WScriptRoutineRow");
    // Columns are numbered from 1. One that GetColumn does not deliver is skipped without a cell.
    for (std::size_t i = 1; i <= ColumnCount(); ++i) {
        THTMLGridColumn column;
        if (!GetColumn(i, column)) continue;
        switch (static_cast<TRoutineColumn>(column.key)) {
        case TRoutineColumn::Open:
            // The "return false" after the window script keeps the browser from following the "#"
            // link.
            html->Tag("<td align=\"center\"><a href=\"#\" class=\"WScriptRoutineOpen\"")
                .Attr("title", routine->GetName())
                .Attr("onclick",
                    html->NodWindowOpenScript(routine, 0, TResizable::Yes, 700, 1000, "WF" + routine->GetName(), "")
                        + "return false;")
                .Tag(">");
            html->WriteLibImage(ShownTreeIcon(kIconScript));
            html->Tag("</a></td>");
            break;
        case TRoutineColumn::Delete: {
            // Deleting asks for the routine's and its folder's write level (checked again when the POST
            // comes); the routine whose page this is stays.
            const std::uint8_t level = html->UserLevel();
            const bool mayDelete = routine != &m_page && !routine->IsBuiltIn() && level >= routine->WriteLevel()
                && routine->Parent() != nullptr && level >= routine->Parent()->WriteLevel();
            // Where deleting is not offered an empty cell is written, so the row keeps its number
            // of cells.
            if (mayDelete)
                html->WriteToolCellDelete(routine, &m_page, TScriptPage::Routines);
            else
                html->Tag("<td></td>");
            break;
        }
        case TRoutineColumn::Spare:
            html->Tag("<td></td>");
            break;
        case TRoutineColumn::Label:
        case TRoutineColumn::Family:
        case TRoutineColumn::LastResult:
        case TRoutineColumn::RunCount:
            html->WriteTextCell(CellText(routine, column.key));
            break;
        }
    }
    html->Tag("</tr>");
}

void TNodScript::WriteMonitor(THTMLPage& html)
{
    html.PageBegin(GetCaption(), 0);
    // The page asks for itself again five seconds after loading, so the values follow the script
    // without any action by the user.
    html.AddOnLoadScriptLine("window.setTimeout(function(){location.replace(location.href);},5000);");
    html.Tag("<table id=\"WScriptValues\" style=\"font-family:courier new,monospace;font-size:9pt;\">");
    auto row = [&](std::string_view scope, std::string_view name, std::string_view value) {
        html.Tag("<tr><td>").Text(scope).Tag("</td><td>").Text(name).Tag("</td><td>").Text(value).Tag("</td></tr>");
    };
    // An input shows the value of the node its link names: the user sees it only when the user may read
    // both the input and that node.
    const std::uint8_t level = html.UserLevel();
    // A null node counts as readable. An input without a link, or whose link has no final target,
    // is therefore judged by its own read level alone.
    const auto mayRead = [level](TNod* node) { return node == nullptr || level >= node->ReadLevel(); };
    if (m_context != nullptr) {
        TNod* child = nullptr;
        while (m_context->NextChildOfClass(child, TNodPropIOIn::StaticClass())) {
            TNod* link = static_cast<TNodPropIOIn*>(child)->Link();
            if (mayRead(child) && (link == nullptr || mayRead(AliasFinalTarget(link))))
                row("in", child->GetName(), child->GetValueText());
        }
        // The search starts again from null, because the loop over the inputs used the same
        // variable.
        child = nullptr;
        while (m_context->NextChildOfClass(child, TNodPropIOOut::StaticClass()))
            if (mayRead(child)) row("out", child->GetName(), child->GetValueText());
    }
    if (const TScript* script = m_script.get()) {
        // The BLOB row names what the script's BLOB refers to, not its content: the path of a node
        // relative to the context, else the name of a variable, else nothing.
        std::string blob;
        if (script->BlobNode() != nullptr && m_context != nullptr)
            blob = m_context->GetRelativePath(script->BlobNode());
        else if (script->BlobVariable() != nullptr)
            blob = script->BlobVariable()->Name();
        row("var", "BLOB", blob);
        for (TMathArg* v = script->Variables(); v != nullptr; v = v->NextVariable())
            row("var", v->Name(), v->GetText());
    }
    html.Tag("</table>");
    html.PageEnd();
}
