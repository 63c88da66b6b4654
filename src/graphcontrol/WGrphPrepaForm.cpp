/*
 * Runs the dialog that edits graph preparations: the left half works on the selected preparation,
 * the right half on one of its traces, thresholds or grids. The selection is the pair m_prepa and
 * m_element; Refresh fills the controls from those nodes and WriteFields copies the controls back.
 * A field edit goes through FieldChanged, which writes and then refreshes, while m_guard keeps
 * Refresh's own control changes from counting as edits. Command buttons change the nodes directly.
 * Loading and saving are requests made to the folder, and Step follows their progress. The
 * displayed graph is rebuilt through the m_graph hooks.
 */
#include "graphcontrol/WGrphPrepaForm.h"

#include "graphcontrol/Main.h"
#include "graphcontrol/WGrphProcess.h"
#include "graphcontrol/WGrphStatistic.h"
#include "graphcontrol/WGrphTraceDispo.h"
#include "graphcontrol/WGrphWindows.h"
#include "kernel/K2Intl.h"
#include "kernel/K2ToolStr.h"
#include "platform/vcl/VclApplication.h"
#include "platform/vcl/VclDialogs.h"
#include "platform/vcl/VclStdCtrls.h"
#include "winframe/Win_DlgTools.h"

#include <algorithm>

namespace plotwing {

namespace {

// The client size leaves an 8 pixel margin around the boxes placed in Layout: the right box ends
// at 490 + 476 = 966 and both boxes end at 232 + 355 = 587. Change these together with the
// positions there.
inline constexpr int kClientWidth = 974;
inline constexpr int kClientHeight = 595;
inline constexpr int kItemHeight = 16;
// Length limit for preparation titles, memos, background image names and trace addresses before
// they are stored.
inline constexpr std::size_t kTextMax = 255;
// Limit for the name asked when a threshold or a grid is added.
inline constexpr std::size_t kElementTitleMax = 63;
inline constexpr int kAddressDialogWidth = 500;
inline constexpr std::size_t kBackImgShown = 18;

// Each text holds five slots split by '|', in the order French, English, German, Italian, Spanish.
// An untranslated slot stays empty but keeps its bar, because the position tells the language.
// Accented letters are single-byte escapes such as \xE9.
const char* const kTextGraphic = "Graphique|Graphic|Grafik|Grafico|Grafico";
const char* const kTextNameTaken = "Un graphique porte d\xE9j\xE0 ce nom|||Esiste gi\xE0 un grafico con questo nome|";
const char* const kTextNamePrepa = "Nommer le graphique|||Dare un nome al grafico|";
const char* const kTextAddress = "Voulez-vous vraiment modifier l'adresse d'origine ?|||Si vuole veramente modificare "
                                 "l'indirizzo di origine|";
const char* const kTextThreshold = "Seuil|Threshold|Grenzwert|Soglia|Referencia";
const char* const kTextItemMemo = "Memo||Speicher |Memo|Memo";

// Shows a message box and returns the button pressed. With no current application nothing can be
// shown, and defaultButton is returned as if it had been pressed.
TModalResult Box(std::string_view text, TMsgDlgType type, TMsgButtons buttons, TModalResult defaultButton)
{
    TApplication* application = TApplication::Current();
    if (application == nullptr) return defaultButton;
    TMessageBoxRequest request;
    request.caption = std::string(kPrepaBoxCaption);
    request.text = std::string(text);
    request.type = type;
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    return application->MessageBox(std::move(request));
}

void Warn(std::string_view text) { (void)Box(text, TMsgDlgType::Warning, { TModalResult::Ok }, TModalResult::Ok); }

bool Ask(std::string_view text)
{
    return Box(text, TMsgDlgType::Confirmation, { TModalResult::Ok, TModalResult::Cancel }, TModalResult::Ok)
        == TModalResult::Ok;
}

// The input dialog with "Ok" and the translated "Annuler": on OK the edited text (cut to maxLength) is copied
// back. minWidth widens the dialog (0: as designed).
bool Input(std::string_view caption, std::string& text, std::size_t maxLength, int minWidth = 0)
{
    TApplication* application = TApplication::Current();
    if (application == nullptr) return false;
    TDlgFiche& dialog = application->Make<TDlgFiche>();
    dialog.SetCaption(std::string(caption));
    // The dialog and its edit zone grow by the same amount, so the margin right of the zone stays
    // as designed. A dialog 300 wide asked for 500 gives added = 200, and the zone becomes 200
    // wider as well.
    if (minWidth > dialog.ClientWidth()) {
        const int added = minWidth - dialog.ClientWidth();
        dialog.SetClientWidth(minWidth);
        dialog.DlgZoneEdite.SetWidth(dialog.DlgZoneEdite.Width() + added);
    }
    dialog.DlgZoneEdite.SetMaxLength(static_cast<int>(maxLength));
    dialog.DlgZoneEdite.SetText(text);
    dialog.DlgBpOk.SetCaption("Ok");
    dialog.DlgBpCancel.SetCaption(IntlPick("Annuler|Cancel|Annulieren|Annullare|Anular"));
    dialog.DlgZoneEdite.SelectAll();
    const bool ok = dialog.ShowModal() == TModalResult::Ok;
    // On cancel the caller's text is left untouched, so callers may pass the current value in and
    // simply return on false.
    if (ok) text = StrCut(dialog.DlgZoneEdite.Text(), maxLength);
    // The dialog belongs to the application, so it is released here, after its text has been read;
    // the reference must not be used past this point.
    application->FreeComponent(dialog);
    return ok;
}

// Splits on CR LF into the lines a memo takes. There is one line more than there are separators:
// empty text gives one empty line, "a\r\nb" gives two lines, and a trailing separator gives an
// empty last line.
std::vector<std::string> MemoLines(std::string_view text)
{
    std::vector<std::string> lines;
    while (true) {
        const std::size_t end = text.find("\r\n");
        // At the last piece end is npos, and substr(0, npos) then takes all that remains.
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 2);
    }
    return lines;
}

// Replaces the lines only when the joined text differs. FieldChanged refreshes after every change
// of a memo, so the memo being typed in would otherwise be refilled at each key.
void SetMemo(TMemo& memo, std::string_view text)
{
    if (memo.JoinedText() != text) memo.SetLines(MemoLines(text));
}

// Same rule as SetMemo for single-line fields: an edit that already shows the text is not written
// again.
void SetEditText(TEdit& edit, std::string text)
{
    if (edit.Text() != text) edit.SetText(std::move(text));
}

// Replaces the items only when they differ, but sets the index each time, since the selection can
// change while the list stays the same. The index is the line to select, in the numbering of
// list.lines.
void FillCombo(TComboBox& combo, const TPrepaList& list, int index)
{
    std::vector<std::string> items;
    for (const TPrepaListLine& line : list.lines) items.push_back(line.text);
    if (items != combo.Items()) combo.SetItems(std::move(items));
    combo.SetItemIndex(index);
}

} // namespace

// Reduces an image path to a button caption: the part after the last backslash, cut to 18
// characters with the dots included. "background_picture.png" has 22, so it becomes its first 15
// plus three dots, "background_pict...". An empty path gives an empty caption, which Refresh uses
// to hide the button that removes the image.
std::string BackImgCaption(std::string_view backImg)
{
    const std::size_t slash = backImg.rfind('\\');
    std::string name(slash == std::string_view::npos ? backImg : backImg.substr(slash + 1));
    if (name.size() > kBackImgShown) name = name.substr(0, kBackImgShown - 3) + "...";
    return name;
}

// Creates the controls in the initializer list, then lays them out and wires their events. The
// form starts hidden; texts and contents come later, in the Load step.
TPrepaForm::TPrepaForm(TComponent* owner, TMainGraphFiche& main)
    : TWForm(owner)
    , TxtPrepa(Make<TLabel>())
    , PopUpPrepa(Make<TListBox>())
    , BpPrepaNew(Make<TButton>())
    , BpPrepaRename(Make<TButton>())
    , BpPrepaDuplic(Make<TButton>())
    , BpPrepaKill(Make<TButton>())
    , BpPrepaPrev(Make<TButton>())
    , BpPrepaNext(Make<TButton>())
    , BpPrepaLoad(Make<TSpeedButton>())
    , BpPrepaSave(Make<TSpeedButton>())
    , BoxEditePrepa(Make<TGroupBox>())
    , TxtPrepaEchelle(Make<TLabel>())
    , PopUpPrepaEchelle(Make<TComboBox>())
    , TxtPrepaBackColor(Make<TLabel>())
    , EdPrepaBackColor(Make<TPanel>())
    , TxtPrepaBackImg(Make<TLabel>())
    , BpPrepaBackImg(Make<TButton>())
    , BpPrepaBackImgKill(Make<TButton>())
    , BoxAfficher(Make<TGroupBox>())
    , CheckPrepaHeader(Make<TCheckBox>())
    , CheckPrepaLibelle(Make<TCheckBox>())
    , CheckPrepaNavig(Make<TCheckBox>())
    , TxtPrepaMemo(Make<TLabel>())
    , EdPrepaMemo(Make<TMemo>())
    , TxtTraceList(Make<TLabel>())
    , EdTraceList(Make<TCheckListBox>())
    , BpTraceAdd(Make<TButton>())
    , BpSeuilAdd(Make<TButton>())
    , BpGridAdd(Make<TButton>())
    , BpItemSub(Make<TButton>())
    , BpHaut(Make<TButton>())
    , BpBas(Make<TButton>())
    , BpStatistic(Make<TButton>())
    , BoxEditeItem(Make<TGroupBox>())
    , TxtItemLibelle(Make<TLabel>())
    , EdItemLibelle(Make<TEdit>())
    , TxtItemColor(Make<TLabel>())
    , EdItemColor(Make<TPanel>())
    , TxtItemMax(Make<TLabel>())
    , EdItemMax(Make<TEdit>())
    , TxtItemMin(Make<TLabel>())
    , EdItemMin(Make<TEdit>())
    , TxtItemDigit(Make<TLabel>())
    , EdItemDigit(Make<TEdit>())
    , TxtItemDecimal(Make<TLabel>())
    , EdItemDecimal(Make<TEdit>())
    , TxtItemWidth(Make<TLabel>())
    , EdItemWidth(Make<TEdit>())
    , TxtItemUnite(Make<TLabel>())
    , EdItemUnite(Make<TEdit>())
    , TxtItemVisualKind(Make<TLabel>())
    , PopUpItemVisualKind(Make<TComboBox>())
    , ChkItemTraceFull(Make<TCheckBox>())
    , ChkItemAutoRange(Make<TCheckBox>())
    , TxtItemAddress(Make<TLabel>())
    , BpItemAddress(Make<TButton>())
    , TxtItemMemo(Make<TLabel>())
    , EdItemMemo(Make<TMemo>())
    , TxtItemStepSeuil(Make<TLabel>())
    , EdItemStepSeuil(Make<TEdit>())
    , DlgColor(Make<TColorDialog>())
    , m_main(main)
    , m_watch([this](TNod& node, TNodReason reason) {
        // Notifications for a node other than the edited one are ignored; the cast makes both
        // sides pointers to the same base type before they are compared.
        if (&node != static_cast<TNod*>(m_prepa)) return;
        // Removed or destroyed: the editor forgets it (the next refresh takes the first preparation).
        if (reason == TNodReason::Unsubscribed) m_prepa = nullptr;
    })
{
    SetName("PrepaForm");
    Hide();
    Layout();

    // Handlers are attached after Layout has run, so the property changes made there cannot reach
    // them.
    BpPrepaNew.OnClick = [this] { BpPrepaNewClick(); };
    BpPrepaRename.OnClick = [this] { BpPrepaRenameClick(); };
    BpPrepaDuplic.OnClick = [this] { BpPrepaDuplicClick(); };
    BpPrepaKill.OnClick = [this] { BpPrepaKillClick(); };
    BpPrepaPrev.OnClick = [this] { BpPrepaPrevClick(); };
    BpPrepaNext.OnClick = [this] { BpPrepaNextClick(); };
    BpPrepaLoad.OnClick = [this] { BpPrepaLoadClick(); };
    BpPrepaSave.OnClick = [this] { BpPrepaSaveClick(); };
    PopUpPrepa.OnClick = [this] { PopUpPrepaClick(); };
    EdPrepaBackColor.OnClick = [this] { EdPrepaBackColorClick(); };
    BpPrepaBackImg.OnClick = [this] { BpPrepaBackImgClick(); };
    BpPrepaBackImgKill.OnClick = [this] { BpPrepaBackImgKillClick(); };
    BpTraceAdd.OnClick = [this] { BpTraceAddClick(); };
    BpSeuilAdd.OnClick = [this] { BpSeuilAddClick(); };
    BpGridAdd.OnClick = [this] { BpGridAddClick(); };
    BpItemSub.OnClick = [this] { BpItemSubClick(); };
    EdTraceList.OnClick = [this] { EdTraceListClick(); };
    EdTraceList.OnClickCheck = [this] { EdTraceListClickCheck(); };
    // The list paints its lines through DrawElementLine; the last argument of the event is not
    // used.
    EdTraceList.OnDrawItem
        = [this](TCanvas& canvas, int index, const TRect& rect, bool) { DrawElementLine(canvas, index, rect); };
    BpHaut.OnClick = [this] { BpHautClick(); };
    BpBas.OnClick = [this] { BpBasClick(); };
    EdItemColor.OnClick = [this] { EdItemColorClick(); };
    BpItemAddress.OnClick = [this] { BpItemAddressClick(); };
    BpStatistic.OnClick = [this] { BpStatisticClick(); };

    // Fields written at every change; the numbers when they are left; the element's title with the next write.
    for (TCheckBox* box :
        { &CheckPrepaHeader, &CheckPrepaLibelle, &CheckPrepaNavig, &ChkItemTraceFull, &ChkItemAutoRange })
        box->OnClick = [this] { FieldChanged(); };
    // FieldChanged stores every field, not just the one that fired, so all these controls can
    // share one handler.
    PopUpPrepaEchelle.OnChange = [this] { FieldChanged(); };
    PopUpItemVisualKind.OnChange = [this] { FieldChanged(); };
    EdPrepaMemo.OnChange = [this] { FieldChanged(); };
    EdItemMemo.OnChange = [this] { FieldChanged(); };
    EdItemWidth.OnChange = [this] { FieldChanged(); };
    EdItemUnite.OnChange = [this] { FieldChanged(); };
    // Waiting for the exit keeps a half-typed number, such as the 1 of 100, from being stored and
    // read back at each key.
    for (TEdit* edit : { &EdItemMax, &EdItemMin, &EdItemDigit, &EdItemDecimal, &EdItemStepSeuil })
        edit->OnExit = [this] { FieldChanged(); };
}

// Ends the subscription while m_watch still exists; otherwise the preparation would stay
// subscribed to a watcher destroyed with the form.
TPrepaForm::~TPrepaForm() { Watch(nullptr); }

// Gives each control its name, parent and fixed pixel position. Texts that depend on the language
// are left to Texts, and those that depend on the selection to Refresh.
void TPrepaForm::Layout()
{
    SetBorderStyle(TFormBorderStyle::Dialog);
    SetPosition(TPosition::MainFormCenter);
    SetClientWidth(kClientWidth);
    SetClientHeight(kClientHeight);
    TFont font = Font();
    font.name = "Arial";
    font.size = 10; // 13 pixels at 96 dpi
    SetFont(font);

    // The parent is set before the bounds, and the coordinates are relative to that parent: the
    // boxes' children count from the box's corner, not from the form's.
    auto place
        = [](TControl& control, const char* name, TWinControl* parent, int left, int top, int width, int height) {
              control.SetName(name);
              control.SetParent(parent);
              control.SetBounds(left, top, width, height);
          };
    // The preparation side, left.
    place(TxtPrepa, "TxtPrepa", this, 8, 8, 200, 16);
    place(PopUpPrepa, "PopUpPrepa", this, 8, 26, 380, 196);
    PopUpPrepa.SetItemHeight(kItemHeight);
    struct TCommand {
        TControl& control;
        const char* name;
        const char* glyph; // a glyph of our own: the command's name is its hint
    };
    // The eight buttons sit 25 pixels apart, from 26 down to 26 + 7 * 25 = 201, which keeps the
    // column level with the list beside it.
    int top = 26;
    for (const TCommand& command :
        { TCommand { BpPrepaNew, "BpPrepaNew", "+" }, TCommand { BpPrepaRename, "BpPrepaRename", "Aa" },
            TCommand { BpPrepaDuplic, "BpPrepaDuplic", "++" }, TCommand { BpPrepaKill, "BpPrepaKill", "X" },
            TCommand { BpPrepaPrev, "BpPrepaPrev", "^" }, TCommand { BpPrepaNext, "BpPrepaNext", "v" },
            TCommand { BpPrepaLoad, "BpPrepaLoad", "<<" }, TCommand { BpPrepaSave, "BpPrepaSave", ">>" } }) {
        place(command.control, command.name, this, 396, top, 80, 22);
        command.control.SetCaption(command.glyph);
        command.control.SetShowHint(true);
        top += 25;
    }
    // A speed button with a group index can stay down, and allowing all up lets it come up again.
    // Load and save have separate groups, so both can be down at once; Step sets their state from
    // the folder.
    BpPrepaLoad.SetGroupIndex(1);
    BpPrepaLoad.SetAllowAllUp(true);
    BpPrepaSave.SetGroupIndex(2);
    BpPrepaSave.SetAllowAllUp(true);

    place(BoxEditePrepa, "BoxEditePrepa", this, 8, 232, 470, 355);
    place(TxtPrepaEchelle, "TxtPrepaEchelle", &BoxEditePrepa, 10, 24, 180, 16);
    place(PopUpPrepaEchelle, "PopUpPrepaEchelle", &BoxEditePrepa, 200, 20, 160, 22);
    PopUpPrepaEchelle.SetStyle(TComboStyle::DropDownList);
    place(TxtPrepaBackColor, "TxtPrepaBackColor", &BoxEditePrepa, 10, 54, 180, 16);
    place(EdPrepaBackColor, "EdPrepaBackColor", &BoxEditePrepa, 200, 50, 60, 22);
    place(TxtPrepaBackImg, "TxtPrepaBackImg", &BoxEditePrepa, 10, 84, 180, 16);
    place(BpPrepaBackImg, "BpPrepaBackImg", &BoxEditePrepa, 200, 80, 160, 22);
    place(BpPrepaBackImgKill, "BpPrepaBackImgKill", &BoxEditePrepa, 366, 80, 24, 22);
    BpPrepaBackImgKill.SetCaption("X");
    BpPrepaBackImgKill.SetShowHint(true);
    place(BoxAfficher, "BoxAfficher", &BoxEditePrepa, 10, 112, 450, 96);
    place(CheckPrepaHeader, "CheckPrepaHeader", &BoxAfficher, 10, 20, 300, 20);
    place(CheckPrepaLibelle, "CheckPrepaLibelle", &BoxAfficher, 30, 44, 280, 20);
    place(CheckPrepaNavig, "CheckPrepaNavig", &BoxAfficher, 10, 68, 300, 20);
    place(TxtPrepaMemo, "TxtPrepaMemo", &BoxEditePrepa, 10, 216, 180, 16);
    place(EdPrepaMemo, "EdPrepaMemo", &BoxEditePrepa, 10, 234, 450, 110);

    // The element side, right.
    place(TxtTraceList, "TxtTraceList", this, 490, 8, 380, 16);
    place(EdTraceList, "EdTraceList", this, 490, 26, 384, 196);
    EdTraceList.SetItemHeight(kItemHeight);
    // Owner drawing is needed for the colour swatch that DrawElementLine puts between the two
    // parts of a line.
    EdTraceList.SetOwnerDraw(true);
    top = 26;
    for (const TCommand& command : { TCommand { BpTraceAdd, "BpTraceAdd", "+T" },
             TCommand { BpSeuilAdd, "BpSeuilAdd", "+S" }, TCommand { BpGridAdd, "BpGridAdd", "+G" },
             TCommand { BpItemSub, "BpItemSub", "X" }, TCommand { BpHaut, "BpHaut", "^" },
             TCommand { BpBas, "BpBas", "v" }, TCommand { BpStatistic, "BpStatistic", "i" } }) {
        place(command.control, command.name, this, 882, top, 84, 22);
        command.control.SetCaption(command.glyph);
        command.control.SetShowHint(true);
        top += 25;
    }

    place(BoxEditeItem, "BoxEditeItem", this, 490, 232, 476, 355);
    struct TRow {
        TLabel& label;
        const char* labelName;
        TControl& field;
        const char* fieldName;
        int width;
    };
    // Rows are 24 pixels apart from 20, with the label 3 pixels lower than its field. Row n starts
    // at 20 + 24 * n, so inserting a row also moves those after it away from the controls placed
    // by number below.
    top = 20;
    for (const TRow& row : { TRow { TxtItemLibelle, "TxtItemLibelle", EdItemLibelle, "EdItemLibelle", 250 },
             TRow { TxtItemColor, "TxtItemColor", EdItemColor, "EdItemColor", 60 },
             TRow { TxtItemMax, "TxtItemMax", EdItemMax, "EdItemMax", 100 },
             TRow { TxtItemMin, "TxtItemMin", EdItemMin, "EdItemMin", 100 },
             TRow { TxtItemDigit, "TxtItemDigit", EdItemDigit, "EdItemDigit", 40 },
             TRow { TxtItemDecimal, "TxtItemDecimal", EdItemDecimal, "EdItemDecimal", 40 },
             TRow { TxtItemWidth, "TxtItemWidth", EdItemWidth, "EdItemWidth", 40 },
             TRow { TxtItemUnite, "TxtItemUnite", EdItemUnite, "EdItemUnite", 80 },
             TRow { TxtItemVisualKind, "TxtItemVisualKind", PopUpItemVisualKind, "PopUpItemVisualKind", 120 },
             TRow { TxtItemAddress, "TxtItemAddress", BpItemAddress, "BpItemAddress", 250 } }) {
        place(row.label, row.labelName, &BoxEditeItem, 10, top + 3, 180, 16);
        place(row.field, row.fieldName, &BoxEditeItem, 200, top, row.width, 21);
        top += 24;
    }
    place(TxtItemStepSeuil, "TxtItemStepSeuil", &BoxEditeItem, 10, 68 + 3, 180, 16);
    place(EdItemStepSeuil, "EdItemStepSeuil", &BoxEditeItem, 200, 212, 100, 21);
    // Row 8, at 212, is also where the visual kind combo sits. The two share the place because
    // Refresh shows the combo for a trace and this field for other elements, never both.
    EdItemStepSeuil.SetTop(20 + 24 * 8);
    TxtItemStepSeuil.SetTop(20 + 24 * 8 + 3);
    // Both check boxes stand to the right of the fields, beside the rows at 92 and 116, whose
    // fields end at 300 and 240.
    place(ChkItemTraceFull, "ChkItemTraceFull", &BoxEditeItem, 330, 92, 140, 20);
    place(ChkItemAutoRange, "ChkItemAutoRange", &BoxEditeItem, 330, 116, 140, 20);
    place(TxtItemMemo, "TxtItemMemo", &BoxEditeItem, 10, 264, 180, 16);
    place(EdItemMemo, "EdItemMemo", &BoxEditeItem, 10, 282, 456, 64);
    PopUpItemVisualKind.SetStyle(TComboStyle::DropDownList);
    // These numbers take at most two characters.
    for (TEdit* edit : { &EdItemDigit, &EdItemDecimal, &EdItemWidth }) edit->SetMaxLength(2);
    EdItemUnite.SetMaxLength(7);
    BpItemAddress.SetShowHint(true);
    DlgColor.SetName("DlgColor");
}

// Follows the form's life cycle, after the base class has handled the step. Build asks the folder
// for a load, Load fills the texts and fields, Refresh tracks the folder's state, and Stop lets go
// of the watched preparation.
void TPrepaForm::Step(TFormStep step)
{
    TWForm::Step(step);
    switch (step) {
    case TFormStep::Build:
        // The control always lets its editor load and save the preparations.
        BpPrepaLoad.Show();
        BpPrepaSave.Show();
        if (TNodPrepaFolder* folder = Folder()) folder->RequestLoad();
        return;
    case TFormStep::Load:
        Texts();
        Refresh();
        return;
    case TFormStep::Refresh: {
        TNodPrepaFolder* folder = Folder();
        if (folder == nullptr) return;
        // After a reload the selection starts over: dropping m_prepa first makes Refresh take the
        // folder's first preparation. The graph is then rebuilt whichever preparation it shows,
        // unlike in RedrawIfShown.
        if (folder->TakeReloaded()) {
            Watch(nullptr);
            Refresh();
            if (m_graph.requestRebuild) m_graph.requestRebuild();
        }
        // The two buttons double as indicators: they are down while a save is pending or a load is
        // requested, whatever position the click itself left them in.
        BpPrepaSave.SetDown(folder->PendingSaveStamp() != 0);
        BpPrepaLoad.SetDown(folder->LoadRequested());
        return;
    }
    case TFormStep::Flush:
        return;
    case TFormStep::Stop:
        TxtItemMemo.SetCaption(IntlPick(kTextItemMemo));
        Watch(nullptr);
        return;
    case TFormStep::Free:
        return;
    }
}

// Sets the texts that depend on the language alone. The glyph buttons get theirs as hints, since
// their captions are symbols. Captions that quote a title are built in Refresh instead.
void TPrepaForm::Texts()
{
    SetCaption(IntlPick("Param\xE9trage des graphiques|||Parametrizzazione dei grafici|"));
    TxtPrepa.SetCaption(IntlPick(kTextGraphic));
    // The literal is split after \xE9 because a hex escape takes in every hex digit that follows
    // it: the "e" of "er" would become part of the number.
    BpPrepaNew.SetHint(IntlPick("Cr\xE9"
                                "er un nouveau graphique|||Creare un nuovo grafico|"));
    BpPrepaKill.SetHint(IntlPick("Supprimer ce graphique|||Cancellare questo grafico|"));
    BpPrepaDuplic.SetHint(IntlPick("Dupliquez ce graphique|||Duplicare questo grafico|"));
    BpPrepaRename.SetHint(IntlPick("Renomer ce graphique|||Rinominare questo grafico|"));
    BpPrepaLoad.SetHint(IntlPick("Re-charger les graphiques \xE0 partir du serveur||||"));
    BpPrepaSave.SetHint(IntlPick("Sauver les graphiques dans le serveur||||"));
    BpPrepaBackImgKill.SetHint(IntlPick("Supprimer l'image de fond||||"));
    BpTraceAdd.SetHint(IntlPick("Ajouter une Trace|||Aggiungere una Traccia|"));
    BpSeuilAdd.SetHint(IntlPick("Ajouter un Seuil|||Aggiungere una Soglia|"));
    BpGridAdd.SetHint(IntlPick("Ajouter une Grille|||Aggiungere una Griglia|"));
    BpItemSub.SetHint(IntlPick("Supprimer cet \xE9l\xE9ment|||Cancellare questo elemento|"));
    BpStatistic.SetHint(IntlPick("Info. sur le fichier en cache||||"));
    BpHaut.SetHint(IntlPick("Monter cet \xE9l\xE9ment|||Far salire questo elemento|"));
    BpBas.SetHint(IntlPick("Descendre cet \xE9l\xE9ment|||Far scendere questo elemento|"));
    BpItemAddress.SetHint(IntlPick(kTextAddress));
    TxtPrepaEchelle.SetCaption(IntlPick("Echelle \xE0 l'ouverture|||Scala|"));
    TxtPrepaBackColor.SetCaption(IntlPick("Couleur de fond||Farbpalette|Colore di fondo|Color de fondo"));
    TxtPrepaBackImg.SetCaption(IntlPick("Image de fond||||"));
    CheckPrepaHeader.SetCaption(IntlPick("L'ent\xEAte|||L'intestazione|"));
    CheckPrepaNavig.SetCaption(IntlPick("La barre de navigation|||la barra di navigazione|"));
    CheckPrepaLibelle.SetCaption(IntlPick("Les libelle|||La descrizione|"));
    BoxAfficher.SetCaption(" " + IntlPick("Visualiser|||Visualizzare|") + " ");
    TxtPrepaMemo.SetCaption(IntlPick(kTextItemMemo));
    TxtItemMemo.SetCaption(IntlPick(kTextItemMemo));
    TxtItemLibelle.SetCaption(IntlPick("Libell\xE9|Legend|Untertitel|Descrizione|Etiqueta"));
    TxtItemColor.SetCaption(IntlPick("Couleur|Color|Farbe|Colore|Color"));
    TxtItemVisualKind.SetCaption(IntlPick("Type d'affichage|||Tipo visualizzazione|"));
    TxtItemMax.SetCaption(IntlPick("Valeur Maximum||Max. Wert|Valore Massimo|Valor m\xE1ximo"));
    TxtItemMin.SetCaption(IntlPick("Valeur Minimum||Min. Wert|Valore Minimo|Malor m\xEDnimo"));
    TxtItemDigit.SetCaption(IntlPick("Digit||||"));
    // Split for the same reason as in the hint for a new graph: the "c" that follows would be read
    // as a hex digit.
    TxtItemDecimal.SetCaption(IntlPick("D\xE9"
                                       "cimales|Decimal|Dezimal|Decimale|Decimal"));
    TxtItemWidth.SetCaption(IntlPick("Epaisseur du trait|Line thickness||Spessore del tratto|Grosor de la l\xEDnea"));
    TxtItemUnite.SetCaption(IntlPick("Unit\xE9|Unit|Einheit|Unit\xE0|Unidad"));
    TxtItemStepSeuil.SetCaption(IntlPick(kTextThreshold));
    ChkItemAutoRange.SetCaption(IntlPick("Echelle auto.|||Scala auto.|Escala Atom\xE1tica"));
    ChkItemTraceFull.SetCaption(IntlPick("Extrapolation|||Estrapolazione|Extrapolaci\xF3n"));
    TxtItemAddress.SetCaption(IntlPick("Adresse d'origine|||Indirizzo d'origine|"));
}

// Looks the folder up at each call instead of keeping a pointer, since there may be no process.
// Null means that there is nothing to edit.
TNodPrepaFolder* TPrepaForm::Folder() const
{
    TNodProcess* process = m_main.Process();
    return process != nullptr ? process->PrepaFolder() : nullptr;
}

// Makes prepa the edited preparation and moves the subscription of m_watch to it; null just lets
// go of the current one. Changes to m_prepa go through here, apart from the watcher's own reset,
// so that a non-null m_prepa is one whose removal will be reported.
void TPrepaForm::Watch(TNodPrepaGrph* prepa)
{
    if (m_prepa == prepa) return;
    if (m_prepa != nullptr) m_prepa->Unsubscribe(m_watch);
    // Assigned after Unsubscribe, so the new value stands even if m_watch is notified during that
    // call and clears m_prepa.
    m_prepa = prepa;
    // A preparation that refuses the subscription is not kept, because its removal would go
    // unnoticed and leave a dangling pointer.
    if (m_prepa != nullptr && !m_prepa->Subscribe(m_watch)) m_prepa = nullptr;
}

// Changes the edited preparation and redraws the editor. m_element is not reset here: the same
// position is tried in the new preparation, and Refresh drops it if the element list does not
// accept it. Null makes Refresh fall back to the first preparation.
void TPrepaForm::SelectPrepa(TNodPrepaGrph* prepa)
{
    if (prepa == m_prepa) return;
    Watch(prepa);
    Refresh();
}

// Element numbers count from 1 and 0 means no element, while list lines count from 0 with -1 for
// none. Hence the shift by one wherever m_element meets EdTraceList.
void TPrepaForm::SelectElement(int index)
{
    m_element = index;
    Refresh();
}

// Fills every control from the nodes and repairs the selection on the way: with no preparation
// selected it takes the first, and an element position that is no longer valid becomes 0. It can
// be called at any time after a change.
void TPrepaForm::Refresh()
{
    // Setting the controls may fire their change handlers; FieldChanged and WriteFields do nothing
    // while this is set. It is cleared at the very end, so an early return added in between would
    // leave the editor deaf to edits.
    m_guard = true;
    TNodPrepaFolder* folder = Folder();
    if (m_prepa == nullptr && folder != nullptr) Watch(folder->FirstPrepa());

    std::vector<std::string> titles;
    // The folder fills the titles and also answers which line holds m_prepa; with no folder the
    // list is emptied and -1 selects nothing.
    const int line = folder != nullptr ? folder->FillTitleList(titles, m_prepa) : -1;
    if (titles != PopUpPrepa.Items()) PopUpPrepa.SetItems(std::move(titles));
    PopUpPrepa.SetItemIndex(line);

    TNodPrepaObj* element = nullptr;
    if (m_prepa != nullptr) {
        const std::string quoted = "\"" + m_prepa->Title() + "\"";
        BoxEditePrepa.SetCaption(" " + IntlPick(kTextGraphic) + " " + quoted + " ");
        BoxEditePrepa.Show();
        TxtTraceList.SetCaption(IntlPick("Elements du graphique|||Elementi del grafico|") + " " + quoted);

        TPrepaList elements;
        // A negative answer means that the position cannot be selected, for instance with
        // m_element at 0, where -1 is passed. The editor then has no element, and the right box is
        // hidden below.
        if (m_prepa->FillElementList(elements, m_element - 1) < 0) m_element = 0;
        std::vector<std::string> lines;
        for (const TPrepaListLine& entry : elements.lines) lines.push_back(entry.text);
        if (lines != EdTraceList.Items()) EdTraceList.SetItems(std::move(lines));
        // The marks are set again from the nodes even when the lines did not change.
        // EdTraceListClickCheck relies on this: before a click, each mark agrees with its
        // element's flag.
        for (std::size_t i = 0; i < elements.lines.size(); ++i)
            EdTraceList.SetChecked(static_cast<int>(i), elements.lines[i].checked);
        EdTraceList.SetItemIndex(m_element - 1);
        EdTraceList.SetEnabled(elements.enabled);

        TPrepaList scales;
        // A stored scale outside the range is shown as the nearest valid one: -3 becomes 0 and 9
        // becomes 7.
        const int scale = std::clamp<int>(m_prepa->GetPropSmall(TNodPrepaGrph::kPropTimeScale), 0, 7);
        // FillCombo takes the list by reference, and its arguments are evaluated before its body
        // runs, so scales is already filled when the combo reads it.
        FillCombo(PopUpPrepaEchelle, scales, TNodPrepaGrph::FillTimeScaleList(scales, scale));
        EdPrepaBackColor.SetColor(static_cast<TColor>(m_prepa->GetPropLong(TNodPrepaGrph::kPropBackColor)));
        const std::string image = BackImgCaption(m_prepa->GetPropText(TNodPrepaGrph::kPropBackImg));
        BpPrepaBackImg.SetCaption(image);
        BpPrepaBackImgKill.SetVisible(!image.empty());
        const bool header = m_prepa->GetPropSmall(TNodPrepaGrph::kPropHeader) != 0;
        CheckPrepaHeader.SetChecked(header);
        // The label box depends on the header: with the header off it is greyed and shown
        // unchecked, whatever flag is stored.
        CheckPrepaLibelle.SetEnabled(header);
        CheckPrepaLibelle.SetChecked(header && m_prepa->GetPropSmall(TNodPrepaGrph::kPropTraceFlg) != 0);
        CheckPrepaNavig.SetChecked(m_prepa->GetPropSmall(TNodPrepaGrph::kPropNavigFlg) != 0);
        SetMemo(EdPrepaMemo, m_prepa->GetPropText(TNodPrepaGrph::kPropMemo));
        element = m_element > 0 ? m_prepa->ElementAt(m_element) : nullptr;
    }

    if (element != nullptr) {
        // The type found here decides the layout of the right box: a null trace means a threshold
        // or a grid, which has neither visual kind, address nor memo but has the step field.
        auto* trace = dynamic_cast<TNodGrphTrace*>(element);
        BoxEditeItem.Show();
        BpItemSub.Show();
        BpHaut.Show();
        BpBas.Show();
        BpStatistic.SetVisible(trace != nullptr);
        BoxEditeItem.SetCaption(" " + element->GetDisplayKind() + " \"" + element->Title() + "\"");
        SetEditText(EdItemLibelle, element->GetPropText(TNodPrepaObj::kPropTitle));
        EdItemColor.SetColor(static_cast<TColor>(element->GetPropLong(TNodPrepaObj::kPropColor)));
        SetEditText(EdItemMax, element->GetPropText(TNodPrepaObj::kPropScaleMax));
        SetEditText(EdItemMin, element->GetPropText(TNodPrepaObj::kPropScaleMin));
        SetEditText(EdItemWidth, element->GetPropText(TNodPrepaObj::kPropWidth));
        SetEditText(EdItemUnite, element->GetPropText(TNodPrepaObj::kPropUnit));
        SetEditText(EdItemDigit, element->GetPropText(TNodPrepaObj::kPropDigit));
        SetEditText(EdItemDecimal, element->GetPropText(TNodPrepaObj::kPropDecimal));
        for (TControl* control : std::initializer_list<TControl*> { &TxtItemVisualKind, &PopUpItemVisualKind,
                 &ChkItemTraceFull, &ChkItemAutoRange, &TxtItemAddress, &BpItemAddress, &TxtItemMemo, &EdItemMemo })
            control->SetVisible(trace != nullptr);
        TxtItemStepSeuil.SetVisible(trace == nullptr);
        EdItemStepSeuil.SetVisible(trace == nullptr);
        if (trace != nullptr) {
            TPrepaList styles;
            FillCombo(PopUpItemVisualKind, styles,
                TNodGrphTrace::FillStyleList(styles, trace->GetPropLong(TNodGrphTrace::kPropKind)));
            ChkItemTraceFull.SetChecked(trace->GetPropBool(TNodGrphTrace::kPropTraceFull));
            ChkItemAutoRange.SetChecked(trace->GetPropBool(TNodGrphTrace::kPropAutoRange));
            BpItemAddress.SetCaption(trace->GetPropText(TNodGrphTrace::kPropPath));
            SetMemo(EdItemMemo, trace->GetPropText(TNodGrphTrace::kPropMemo));
        } else {
            const bool grid = dynamic_cast<TNodGrphGrid*>(element) != nullptr;
            TxtItemStepSeuil.SetCaption(IntlPick(grid ? "Pas de la grille|||Passo|" : kTextThreshold));
            // Property 9 feeds this field for both remaining kinds, under a different caption for
            // each. WriteFields stores the field under the same number, so the two places must
            // agree.
            SetEditText(EdItemStepSeuil, element->GetPropText(9));
        }
    } else {
        for (TControl* control :
            std::initializer_list<TControl*> { &BoxEditeItem, &BpItemSub, &BpStatistic, &BpHaut, &BpBas })
            control->Hide();
    }

    // With no preparation at all, the element position is cleared too, so that it does not apply
    // to one created later.
    if (m_prepa == nullptr) {
        TxtTraceList.SetCaption(IntlPick("Elements du graphique|||Elementi del grafico|"));
        m_element = 0;
        EdTraceList.ClearItems();
        EdTraceList.SetEnabled(false);
        BoxEditeItem.Hide();
        BoxEditePrepa.Hide();
    }
    m_guard = false;
}

// Copies the fields to the preparation and to the selected element, if there is one. The fields
// must show that same selection when this runs, which is why each change of selection is followed
// by Refresh.
void TPrepaForm::WriteFields()
{
    if (m_guard || m_prepa == nullptr) return;
    // The redraw flag is cleared before the writes and read after them, so the graph is rebuilt
    // only if something raised it in between.
    m_prepa->SetRedraw(false);
    const int scale = PopUpPrepaEchelle.ItemIndex();
    // An index of -1 means that no line is selected; the stored scale is then left as it is.
    if (scale >= 0) (void)m_prepa->SetPropSmall(TNodPrepaGrph::kPropTimeScale, static_cast<std::int8_t>(scale));
    (void)m_prepa->SetPropSmall(TNodPrepaGrph::kPropHeader, CheckPrepaHeader.Checked() ? 1 : 0);
    // With the header off, the label box is unchecked merely because it is disabled, so its state
    // is not written.
    if (CheckPrepaHeader.Checked())
        (void)m_prepa->SetPropSmall(TNodPrepaGrph::kPropTraceFlg, CheckPrepaLibelle.Checked() ? 1 : 0);
    (void)m_prepa->SetPropSmall(TNodPrepaGrph::kPropNavigFlg, CheckPrepaNavig.Checked() ? 1 : 0);
    (void)m_prepa->SetPropText(TNodPrepaGrph::kPropMemo, StrCut(EdPrepaMemo.JoinedText(), kTextMax));

    if (TNodPrepaObj* element = m_element > 0 ? m_prepa->ElementAt(m_element) : nullptr) {
        (void)element->SetPropText(TNodPrepaObj::kPropTitle, StrCut(EdItemLibelle.Text(), kTextMax));
        (void)element->SetPropText(TNodPrepaObj::kPropScaleMax, EdItemMax.Text());
        (void)element->SetPropText(TNodPrepaObj::kPropScaleMin, EdItemMin.Text());
        (void)element->SetPropText(TNodPrepaObj::kPropDigit, EdItemDigit.Text());
        (void)element->SetPropText(TNodPrepaObj::kPropDecimal, EdItemDecimal.Text());
        (void)element->SetPropText(TNodPrepaObj::kPropWidth, EdItemWidth.Text());
        (void)element->SetPropText(TNodPrepaObj::kPropUnit, EdItemUnite.Text());
        if (auto* trace = dynamic_cast<TNodGrphTrace*>(element)) {
            const int style = PopUpItemVisualKind.ItemIndex();
            if (style >= 0) (void)trace->SetPropLong(TNodGrphTrace::kPropKind, style + 3);
            (void)trace->SetPropText(TNodGrphTrace::kPropMemo, StrCut(EdItemMemo.JoinedText(), kTextMax));
            (void)trace->SetPropBool(TNodGrphTrace::kPropTraceFull, ChkItemTraceFull.Checked());
            (void)trace->SetPropBool(TNodGrphTrace::kPropAutoRange, ChkItemAutoRange.Checked());
        } else {
            (void)element->SetPropText(9, EdItemStepSeuil.Text());
        }
    }
    // m_prepa is tested again because m_watch can clear it if the node goes away during the
    // writes.
    if (m_prepa != nullptr && m_prepa->Redraw()) RedrawIfShown();
}

// Common handler of the fields. It writes first and refreshes second, so the fields end up showing
// what the nodes hold after the write, and controls that depend on others, such as the label box
// on the header, follow at once.
void TPrepaForm::FieldChanged()
{
    if (m_guard) return;
    WriteFields();
    Refresh();
}

// Rebuilds the graph only when it shows the preparation being edited; editing another one costs no
// rebuild. Both hooks are optional, and without either of them nothing happens.
void TPrepaForm::RedrawIfShown()
{
    if (m_prepa == nullptr || !m_graph.shownPrepa || !m_graph.requestRebuild) return;
    if (m_graph.shownPrepa() == m_prepa) m_graph.requestRebuild();
}

// Paints one element line in three columns: the text before the bar in bold, a swatch in the
// element's colour, then the text after the bar. "A|Pump" gives "A" at 5, the swatch from 75 to 95
// and "Pump" at 100, all from the left edge.
void TPrepaForm::DrawElementLine(TCanvas& canvas, int index, const TRect& rect)
{
    canvas.brushColor = EdTraceList.Color();
    canvas.brushClear = false;
    canvas.FillRect(rect);
    const std::string& text = EdTraceList.Items().at(static_cast<std::size_t>(index));
    const std::size_t bar = text.find('|');
    // The clear brush is switched on for the texts, so that they are drawn over the background
    // just painted, and off again for the fill of the swatch.
    canvas.brushClear = true;
    TFont font = EdTraceList.Font();
    font.bold = true;
    canvas.font = font;
    // Without a bar the whole line is drawn here, since substr(0, npos) takes everything, and the
    // last column stays empty.
    canvas.TextOut(rect.left + 5, rect.top, text.substr(0, bar));
    TNodPrepaObj* element = m_prepa != nullptr ? m_prepa->ElementAt(index + 1) : nullptr;
    canvas.brushClear = false;
    canvas.brushColor = element != nullptr ? static_cast<TColor>(element->GetPropLong(TNodPrepaObj::kPropColor)) : 0;
    // Stopping one pixel short of the bottom keeps the swatches of neighbouring lines apart: 15
    // pixels high in a 16 pixel line.
    canvas.FillRect({ rect.left + 75, rect.top, rect.left + 95, rect.bottom - 1 });
    font.bold = false;
    canvas.font = font;
    canvas.brushClear = true;
    canvas.TextOut(rect.left + 100, rect.top, bar == std::string::npos ? std::string() : text.substr(bar + 1));
    canvas.brushClear = false;
}

// ---- commands

std::string TPrepaForm::AskNewTitle()
{
    // An empty result stands for every refusal: cancelled, left blank, no folder, or a title
    // already in use. Callers test just that, and a taken name is reported here without asking
    // again.
    std::string title;
    if (!Input(IntlPick(kTextNamePrepa), title, kTextMax) || title.empty()) return {};
    TNodPrepaFolder* folder = Folder();
    if (folder == nullptr) return {};
    if (folder->FindByTitle(title) != nullptr) {
        Warn(IntlPick(kTextNameTaken));
        return {};
    }
    return title;
}

void TPrepaForm::BpPrepaNewClick()
{
    const std::string title = AskNewTitle();
    if (title.empty()) return;
    // A title that is not empty means that AskNewTitle found a folder, so the pointer is used here
    // without another test.
    if (TNodPrepaGrph* made = Folder()->CreatePrepa(title)) SelectPrepa(made);
}

void TPrepaForm::BpPrepaDuplicClick()
{
    const std::string title = AskNewTitle();
    if (title.empty()) return;
    // The copy becomes the edited preparation; when none is made the selection stays where it was.
    if (TNodPrepaGrph* copy = Folder()->DuplicatePrepa(m_prepa, title)) SelectPrepa(copy);
}

void TPrepaForm::BpPrepaRenameClick()
{
    TNodPrepaFolder* folder = Folder();
    if (m_prepa == nullptr || folder == nullptr) return;
    // Kept because the title is emptied before the search and has to be put back when the new one
    // turns out to be taken.
    const std::string old = m_prepa->Title();
    std::string title = old;
    if (!Input(IntlPick(kTextNamePrepa), title, kTextMax) || title.empty()) return;
    // The preparation's own title is emptied first, so that renaming it to its own title (or a case of it) is
    // no conflict.
    (void)m_prepa->SetPropText(TNodPrepaGrph::kPropTitle, "");
    // Both ways out of this search set a title again, so the preparation is not left with the
    // empty one.
    if (folder->FindByTitle(title) != nullptr) {
        (void)m_prepa->SetPropText(TNodPrepaGrph::kPropTitle, old);
        Warn(IntlPick(kTextNameTaken));
        return;
    }
    (void)m_prepa->SetPropText(TNodPrepaGrph::kPropTitle, title);
    Refresh();
}

void TPrepaForm::BpPrepaKillClick()
{
    if (!Ask(IntlPick("Voulez-vous vraiment supprimer ce graphique|||Si vuole veramente cancellare questo grafico|")))
        return;
    TNodPrepaFolder* folder = Folder();
    // Removing the node reaches m_watch, which clears m_prepa; Refresh then finds no selection and
    // takes the first remaining preparation.
    if (folder != nullptr && folder->DeletePrepa(m_prepa)) Refresh();
}

void TPrepaForm::PopUpPrepaClick()
{
    TNodPrepaFolder* folder = Folder();
    const int index = PopUpPrepa.ItemIndex();
    if (folder == nullptr || index < 0 || index >= PopUpPrepa.Count()) return;
    // The list holds nothing but titles, so the node is found again by title. This relies on
    // titles being unique, which AskNewTitle and the rename command check. If none is found, null
    // is passed and Refresh goes back to the first preparation.
    SelectPrepa(folder->FindByTitle(PopUpPrepa.Items()[static_cast<std::size_t>(index)]));
}

// Moves the preparation among its siblings: how is 1 for up and 2 for down. A refused move beeps
// and changes nothing. The selection is a node pointer, so it follows the move without any
// adjustment.
void TPrepaForm::MovePrepa(int how)
{
    if (m_prepa == nullptr || !m_prepa->MoveInSiblings(how)) {
        PlayBeep();
        return;
    }
    Refresh();
}

void TPrepaForm::BpPrepaPrevClick() { MovePrepa(1); }
void TPrepaForm::BpPrepaNextClick() { MovePrepa(2); }

void TPrepaForm::BpPrepaSaveClick()
{
    // This just records the request; Step keeps the button down until the folder has no pending
    // save left.
    if (TNodPrepaFolder* folder = Folder()) folder->RequestSave();
}

void TPrepaForm::BpPrepaLoadClick()
{
    if (TNodPrepaFolder* folder = Folder()) folder->RequestLoad();
}

void TPrepaForm::EdPrepaBackColorClick()
{
    if (m_prepa == nullptr) return;
    const auto color = static_cast<TColor>(m_prepa->GetPropLong(TNodPrepaGrph::kPropBackColor));
    // The colour dialog is shared with EdItemColorClick, so its starting colour has to be set at
    // each use.
    DlgColor.color = color;
    // Confirming the colour already in place writes nothing and causes no rebuild.
    if (DlgColor.Execute() && DlgColor.color != color) {
        (void)m_prepa->SetPropLong(TNodPrepaGrph::kPropBackColor, static_cast<std::int32_t>(DlgColor.color));
        RedrawIfShown();
    }
    Refresh();
}

void TPrepaForm::BpPrepaBackImgClick()
{
    if (m_prepa == nullptr) return;
    TOpenDialog dialog(nullptr);
    dialog.title = IntlPick("Image de fond||||");
    dialog.filter = "*.*";
    dialog.fileName = m_prepa->GetPropText(TNodPrepaGrph::kPropBackImg);
    dialog.keepCurrentFolder = true;
    // Choosing the image already stored, as compared by StrSameText, is not a change and does not
    // rebuild the graph.
    if (dialog.Execute() && !StrSameText(dialog.fileName, m_prepa->GetPropText(TNodPrepaGrph::kPropBackImg))) {
        (void)m_prepa->SetPropText(TNodPrepaGrph::kPropBackImg, StrCut(dialog.fileName, kTextMax));
        RedrawIfShown();
    }
    Refresh();
}

void TPrepaForm::BpPrepaBackImgKillClick()
{
    if (m_prepa == nullptr) return;
    (void)m_prepa->SetPropText(TNodPrepaGrph::kPropBackImg, "");
    // The graph is rebuilt without the image; the refresh that follows gets an empty caption and
    // hides this button.
    RedrawIfShown();
    Refresh();
}

void TPrepaForm::BpTraceAddClick()
{
    auto* list = dynamic_cast<TTraceDispoForm*>(m_main.TraceListForm());
    // The tests run from left to right, so the trace list is asked for a choice only when there is
    // a preparation to receive it. The cast gives null both for an absent form and for one of
    // another type.
    if (m_prepa == nullptr || list == nullptr || !list->SelectTrace()) {
        PlayBeep();
        return;
    }
    if (m_prepa->AddTrace(list->SelectedLabel(), list->SelectedPath()) == nullptr) {
        PlayBeep();
        return;
    }
    Refresh();
}

// Shared by the threshold and grid commands, which differ in the question asked and the node
// created. The selected position does not change: the new element appears in the list but is not
// selected.
void TPrepaForm::AddElement(bool grid)
{
    if (m_prepa == nullptr) {
        PlayBeep();
        return;
    }
    std::string title;
    const char* caption
        = grid ? "Nommer la Grille|||Dare un nome alla griglia|" : "Nommer le Seuil|||Dare un nome alla soglia|";
    // On cancel the second half is not evaluated and nothing is created. A cancel and a refused
    // creation both end in the beep.
    if (!Input(IntlPick(caption), title, kElementTitleMax)
        || (grid ? m_prepa->AddGrid(title) : m_prepa->AddThreshold(title)) == nullptr) {
        PlayBeep();
        return;
    }
    Refresh();
}

void TPrepaForm::BpSeuilAddClick() { AddElement(false); }
void TPrepaForm::BpGridAddClick() { AddElement(true); }

void TPrepaForm::BpItemSubClick()
{
    if (m_prepa == nullptr) {
        PlayBeep();
        return;
    }
    // Deletion is tried only after a yes. m_element keeps its value: after deleting element 2 of
    // 3, the former third is number 2 and becomes the selected one. If the position no longer
    // exists, Refresh resets it.
    if (!Ask(IntlPick(
            "Voulez-vous vraiment supprimer cet \xE9l\xE9ment|||Si vuole veramente cancellare questo elemento|"))
        || !m_prepa->DeleteElement(m_element)) {
        PlayBeep();
        return;
    }
    Refresh();
}

// A click outside any line gives -1, which becomes 0, no element.
void TPrepaForm::EdTraceListClick() { SelectElement(EdTraceList.ItemIndex() + 1); }

// The line whose check mark no longer matches its element's shown flag is the one clicked.
void TPrepaForm::EdTraceListClickCheck()
{
    if (m_prepa == nullptr) return;
    for (int i = 0; i < EdTraceList.Count(); ++i) {
        TNodPrepaObj* element = m_prepa->ElementAt(i + 1);
        // The list has already flipped its mark when this runs. With flags on, on, off and marks
        // on, off, off, the second line differs, so element 2 is switched off. One click flips one
        // mark, hence the stop at the first difference.
        if (element == nullptr || element->GetBool() == EdTraceList.Checked(i)) continue;
        // The clicked line also becomes the selected element, so the right box shows the one just
        // switched.
        m_element = i + 1;
        (void)element->SetBool(!element->GetBool());
        RedrawIfShown();
        break;
    }
    Refresh();
}

void TPrepaForm::MoveElement(int how)
{
    TNodPrepaObj* element = m_prepa != nullptr ? m_prepa->ElementAt(m_element) : nullptr;
    if (element == nullptr || !element->MoveInSiblings(how)) {
        PlayBeep();
        return;
    }
    // m_element is a position, so it must follow the moved element: number 3 becomes 2 when moved
    // up (how 1) and 4 when moved down. Without this the fields would show the neighbour that took
    // its place.
    m_element += how == 1 ? -1 : 1;
    Refresh();
}

void TPrepaForm::BpHautClick() { MoveElement(1); }
void TPrepaForm::BpBasClick() { MoveElement(2); }

// Works as the background colour command does, but on the selected element; with none selected it
// does nothing.
void TPrepaForm::EdItemColorClick()
{
    TNodPrepaObj* element = m_prepa != nullptr ? m_prepa->ElementAt(m_element) : nullptr;
    if (element == nullptr) return;
    const auto color = static_cast<TColor>(element->GetPropLong(TNodPrepaObj::kPropColor));
    DlgColor.color = color;
    if (DlgColor.Execute() && DlgColor.color != color) {
        (void)element->SetPropLong(TNodPrepaObj::kPropColor, static_cast<std::int32_t>(DlgColor.color));
        RedrawIfShown();
    }
    Refresh();
}

void TPrepaForm::BpItemAddressClick()
{
    auto* trace = m_prepa != nullptr ? dynamic_cast<TNodGrphTrace*>(m_prepa->ElementAt(m_element)) : nullptr;
    if (trace == nullptr) return;
    std::string path = trace->GetPropText(TNodGrphTrace::kPropPath);
    // The field starts with the current address, and a cancel leaves it as it is. The dialog is
    // widened to at least 500 because addresses can be long.
    if (!Input(IntlPick(kTextAddress), path, kTextMax, kAddressDialogWidth)) return;
    (void)trace->SetPropText(TNodGrphTrace::kPropPath, path);
    Refresh();
}

void TPrepaForm::BpStatisticClick()
{
    // Statistics exist for traces alone: the cast gives null for a threshold or a grid, which ends
    // in the beep, as does a missing statistics form.
    auto* trace = m_prepa != nullptr ? dynamic_cast<TNodGrphTrace*>(m_prepa->ElementAt(m_element)) : nullptr;
    auto* statistics = dynamic_cast<TTraceStatisticForm*>(m_main.StatisticsForm());
    if (trace == nullptr || statistics == nullptr) {
        PlayBeep();
        return;
    }
    statistics->ShowFor(*trace);
}

} // namespace plotwing
