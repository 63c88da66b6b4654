/*
 * Turns a table of rows into a form on a tree node and moves values both ways between the node and
 * the controls. LayoutRows resolves each row's path and BuildRow makes its control; NodeToControls
 * then fills the controls, and ControlsToNode checks the entries and writes them back. m_busy is
 * raised around the form's own changes, so that control events fired meanwhile don't count as
 * operator edits. Open forms also register in the shell context, where NextNodeToRead goes round
 * them to choose the next node to read. A small tool bar form drives the edit mode, the refresh,
 * the validation and the deletion.
 */
#include "windows/WParamStd.h"

#include "kernel/K2Intl.h"
#include "kernel/K2ToolNumber.h"
#include "tree/Nod_Alias.h"
#include "tree/Nod_Dorvan.h"
#include "windows/CNodBrowser.h"
#include "windows/Exp_Nod2UI.h"
#include "windows/Nod_EditeProp.h"
#include "windows/ShellContext.h"
#include "windows/WinText.h"
#include "windows/Win_GIF.h"
#include "winframe/Win_DlgTools.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr TColor kGroupColour = 0xDC7701;
constexpr std::int32_t kTextValidate = 55700; // "Valider"
constexpr std::int32_t kTextDelete = 55800; // "Supprimer"
constexpr std::int32_t kTextRefresh = 55900; // "Actualiser"
constexpr std::int32_t kTextYes = 56000; // "Yes"
constexpr std::int32_t kTextNo = 56100; // "No"

// Texts that read the same in every language, written here in UTF-8 and held in Windows-1252.
std::string Win(std::string_view utf8) { return Win1252(utf8); }

std::vector<std::string> WinList(std::initializer_list<std::string_view> texts)
{
    std::vector<std::string> out;
    for (std::string_view text : texts) out.push_back(Win(text));
    return out;
}

// Compares byte by byte without regard to case. The cast to unsigned char is needed because
// tolower is undefined for negative values, which accented Windows-1252 letters give where char is
// signed.
bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool StartsWithText(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

// Number 0 stands for "no text" in the row tables and gives an empty string without a lookup.
std::string TextOf(std::uint32_t number) { return number != 0 ? IntlText(number) : std::string(); }

// ":JRNL.Full" gives ":JRNL". A path without a dot gives an empty string, which LayoutRows reads
// as the form's own node.
std::string CutBeforeLastDot(std::string_view path)
{
    const std::size_t dot = path.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(path.substr(0, dot));
}

const TNodClass& ClassOfNode(const TNod& node) { return node.RegisteredClass(); }

} // namespace

ParamRow Row(TRowKind kind, std::uint32_t caption, std::string path, TRowOptions options)
{
    ParamRow row;
    row.kind = kind;
    row.caption = caption;
    row.path = std::move(path);
    row.options = options;
    return row;
}

// A tag other than 0 does more than name the row: it makes the engine call the CreateRowControl,
// RefreshRow and FlushRow hooks for it.
ParamRow FormRows::R(TRowKind kind, std::uint32_t caption, std::string path, std::uint32_t tag, TRowOptions options)
{
    ParamRow row = Row(kind, caption, std::move(path), options);
    row.tag = tag;
    return row;
}

// ---- pure rules ---------------------------------------------------------------------------------------

TColor LevelColour(int level)
{
    // A level outside 0 to 3 is not an error here and gets white.
    switch (level) {
    case 0:
        return 0x0000FF;
    case 1:
        return 0x06A2F3;
    case 2:
        return 0x00FFFF;
    case 3:
        return 0x70DC87;
    default:
        return kClWhite;
    }
}

// The status code is the index in the list, so the order of the texts is part of the data: 0 gives
// the first text and 9 gives "Initialisation correct du GSM". Inserting a text in the middle would
// shift the meaning of the codes after it. The list is static, so it is converted to Windows-1252
// once, at the first call.
std::string GsmStatusText(int code)
{
    static const std::vector<std::string> texts = WinList({ "Pas d'action du GSM", "Pas de dialogue avec le GSM",
        "Mauvaise réponse du GSM", "Problème Erreur 515 permanente", "Problème dans l'initialisation de base",
        "Problème dans l'initialisation du GSM", "Problème dans l'initialisation en v22 Bis",
        "Problème dans l'initialisation partie SMS", "Problème dans l'initialisation numéro serveur SMS",
        "Initialisation correct du GSM", "Erreur dans la sauvegarde des paramètres", "Pas de carte SIM",
        "Carte SIM défectueuse", "Code PIN correct ou déjà présent", "Code PIN erroné", "Code PUK demandé",
        "Pas de code PIN valide", "Code PIN Ok pour le GSM", "Code PIN mauvais pour le GSM",
        "Code PUK mauvais pour le GSM", "Niveau de réception mauvais", "Niveau de réception moyen",
        "Niveau de réception correct", "Envoi du SMS impossible (Pas de numéro de destinataire)",
        "Envoi du SMS impossible (absence '>' venant du modem)", "Emission SMS correct", "En recherche du reseau",
        "Présence reseau Ok", "GSM déconnecté du réseau", "Absence numéro serveur SMS",
        "Problème dans paramétre mode texte", "Problème établissement de la connexion",
        "Problème dans les couches basse du réseau", "CP Erreur", "Reception appel sur numéro vocal !",
        "Reception appel sur numéro fax !", "Appel DATA impossible (Absence réponse Hayes)",
        "Appel DATA impossible (Pas de numéro de destinataire)", "Appel DATA occupé", "Absence porteuse en Appel",
        "Absence ou perte de porteuse en Réponse", "Pas de correspondant en Appel DATA",
        "Problème dans le passage en basse consommation", "Diffusion Brant demandée mais pas trouvée !",
        "Absence Pass word", "Erreur dans le Pass Word", "Diffusion vers le Brant réussie",
        "Diffusion vers le Brant en erreur", "Diffusion QOP Export demandé mais pas trouvée !",
        "Diffusion QOP Export réussie", "Diffusion QOP Export en erreur", "Diffusion QOP Export en erreur Time-out",
        "Accès modem en cours...", "Problème niveau d'accès", "Niveau d'alimentation du modem trop faible",
        "Envoi de SMS refusé par le serveur", "Reset modem", "Modem éteint", "Diffusion en cours...", "Réception SMS",
        "Aucune réponse du correspondant", "Contrôle réception SMS", "Pas de SMS en réception",
        "Force un Reset software au modem", "Correspondant occupé sur Rendez-vous", "Diffusion TrsII réussie",
        "Diffusion TrsII en erreur", "Demande de raccroché par commande TrsII", "Problème au téléchargement",
        "Option non valide !", "Le modem ne permet pas cette connexion",
        "L'application Système du modem ne démarre pas", "Niveau réseau insuffisant pour la connexion",
        "La pile IP du modem est en erreur", "Erreur d'option dans la demande de liaison",
        "Erreur dans la valeur d'option de la demande de liaison", "Pas assez de place mémoire",
        "Connexion IP impossible, commande rejetée à cet instant", "Liaison déjà établie !",
        "Interface réseau non disponible", "Commande non permise pour ce réseau", "Liaison impossible, ligne occupée",
        "Liaison impossible, le correspondant ne répond pas", "Absence de porteuse",
        "Liaison impossible, pas de carte Sim", "Liaison impossible, carte Sim non prête",
        "Liaison impossible, réseau GPRS en défaut", "Liaison impossible, Erreur dans la négociation PPP-LCP",
        "Liaison impossible, Erreur dans l'autentification PPP",
        "Liaison impossible, Erreur dans la négociation PPP-IPCP", "Liaison impossible, session PPP terminée",
        "Erreur d'écriture en mémoire Flash du modem", "Erreur de libération de la mémoire Flash du modem",
        "Liaison impossible, Time-limit dépassé avant la connexion", "Liaison impossible, Erreur de connexion",
        "Liaison ok, mais erreur dans les données d'établissement", "Connexion impossible, pour une raison inconnue !",
        "Connexion impossible, Pas de nom d'APN", "Connexion impossible, Pas de numéro de fournisseur d'accès",
        "Connexion impossible, Pas de nom d'utilisateur", "Connexion impossible, Pas de code d'accès",
        "Connexion IP impossible, Erreur d'index", "Connexion IP impossible, Etat en erreur",
        "Connexion IP impossible, Erreur du numéro de Port", "Connexion IP impossible, Commande non implémentée",
        "Connexion IP impossible, Problème d'allocation mémoire dans le modem",
        "Connexion IP impossible, Erreur de Protocole", "Connexion IP impossible, Erreur durant la création du Socket",
        "Connexion IP impossible, centre serveur innaccessible",
        "Connexion IP impossible, Reset de la connexion par le distant",
        "Connexion IP impossible, socket déjà utilisé par un client/serveur",
        "Connexion IP impossible, Erreur interne au modem",
        "Connexion IP impossible, Nom d'utilisateur rejeté par le serveur",
        "Connexion IP impossible, code d'accès rejeté par le serveur",
        "Connexion IP impossible, Erreur d'autentification", "Connexion IP impossible, Serveur distant non disponible",
        "Connexion IP impossible, Time-Out à la création du socket IP", "Ouverture liaison IP correcte",
        "Ouverture socket IP correcte", "Lancement du protocole de dialogue", "Retour au mode Commande" });
    // The sign is tested before the cast: -1 turned into size_t would be a huge index. A code
    // outside the list is still shown, as "Error: " and its number.
    if (code >= 0 && static_cast<std::size_t>(code) < texts.size()) return texts[static_cast<std::size_t>(code)];
    return "Error: " + std::to_string(code);
}

std::vector<std::string> EventModeTexts(bool shortList)
{
    std::vector<std::string> texts = WinList({ "Pas d'évènement", "Apparition/Disparition sans diffusion",
        "Apparition avec diffusion", "Disparition avec diffusion", "Apparition/Disparition avec diffusion",
        "App/Disp, diffusion sur apparition" });
    // The short list is the start of the long one, so an index means the same mode in both.
    if (shortList) texts.resize(3);
    return texts;
}

// The item index is the value stored in the node, both when the row is refreshed and when it is
// written. The order here, as in SamplePeriodTexts and EventModeTexts, must therefore follow the
// stored values.
std::vector<std::string> PeriodTexts()
{
    return WinList({ "Quart d'heure", "Demi-heure", "Heure", "2 heures", "6 Heures", "12 heures" });
}

std::vector<std::string> SamplePeriodTexts()
{
    return WinList({ "...", "Toutes les secondes", "Toutes les 10 secondes", "Toutes les 15 secondes",
        "Toutes les 30 secondes", "Toutes les minutes", "Toutes les 5 minutes", "Toutes les 6 minutes",
        "Toutes les 10 minutes", "Toutes les 15 minutes", "Toutes les 30 minutes", "Toutes les heures",
        "Toutes les 2 heures", "Minuit/4h/8h/Midi/16h/20h", "Minuit/6h/Midi/18h", "Minuit/Midi", "Minuit" });
}

// Gives the range of a number row, used both for the spin edit and for the check before a write.
// With min, max and isUnsigned all 0 the row sets no limit. An unsigned row raises a negative min
// to 0 and takes a max of 0 as "none": min 0 and max 0 give 0 to 2147483647. A signed row uses its
// two values as they stand, so -10 and 0 mean -10 to 0.
void SpinRange(const TRowOptions& options, std::int32_t& min, std::int32_t& max)
{
    min = -2147483647;
    max = 2147483647;
    if (options.min == 0 && options.max == 0 && options.isUnsigned == 0) return;
    if (options.isUnsigned != 0) {
        min = options.min > 0 ? options.min : 0;
        max = options.max > 0 ? options.max : 2147483647;
        return;
    }
    min = options.min;
    max = options.max;
}

std::string RowValueText(const ParamRow& row, TNod* node)
{
    if (node == nullptr) return {};
    const bool unsignedKind = row.kind == TRowKind::Label || row.kind == TRowKind::Text || row.kind == TRowKind::Number;
    // The cast keeps the 32 bits and changes their reading: a GetLong of -1 is shown as
    // 4294967295.
    if (unsignedKind && row.options.isUnsigned != 0) return std::to_string(static_cast<std::uint32_t>(node->GetLong()));
    return node->GetValueText();
}

std::string RowDisplayText(const ParamRow& row, TNod* node, bool asLabel)
{
    if (node == nullptr) return {};
    // A boolean reads as a translated yes or no in a label; an edit box gets the value text, since
    // that is what will be parsed back.
    if (asLabel && NodValueType(*node) == 1) return IntlText(node->GetBool() ? kTextYes : kTextNo);
    std::string text = RowValueText(row, node);
    const std::size_t comma = text.find(',');
    // Decimals are cut, not rounded: "3,14159" with 2 decimals has its comma at 1 and is resized
    // to 4 characters, "3,14". With decimals at 0 the text is left whole, and a text already short
    // enough is not padded.
    if (comma != std::string::npos && row.options.decimals != 0 && text.size() > comma + 1 + row.options.decimals)
        text.resize(comma + 1 + row.options.decimals);
    return text;
}

// Returns an empty string when the text may be written, otherwise the reason shown to the
// operator. It changes nothing in the node, which lets ControlsToNode check the whole form before
// the first write. The checks go from the row's own rules to the rules of the node's value type.
std::string CheckRowText(const ParamRow& row, const TNod& node, std::string_view text)
{
    const std::uint8_t type = NodValueType(node);
    if ((row.kind == TRowKind::Text || row.kind == TRowKind::Number) && row.options.isUnsigned == 1) {
        std::uint32_t value = 0;
        std::string error = ParseLongWord(text, value);
        if (!error.empty()) return error;
        // The limit follows the width of the node's type, because SetRowValueFromText narrows the
        // number to that width: 300 in a type 2 node is refused here instead of being stored as
        // 44.
        const std::uint32_t limit = type == 2 ? 255u : type == 3 ? 65535u : 4294967295u;
        if (value > limit)
            return "\"" + std::string(text) + "\" is not a whole number from 0 to " + std::to_string(limit);
        return {};
    }
    if (row.kind == TRowKind::Number) {
        std::int32_t min = 0;
        std::int32_t max = 0;
        SpinRange(row.options, min, max);
        // The text is checked as a type 4 value before it is converted, because stoll throws on
        // text that holds no number. The comparison is then made in long long, wider than either
        // bound.
        std::string error = CheckValueText(4, text);
        if (!error.empty()) return error;
        const long long value = std::stoll(std::string(text));
        if (value < min || value > max)
            return "\"" + std::string(text) + "\" is not a whole number from " + std::to_string(min) + " to "
                + std::to_string(max);
    }
    if (row.kind == TRowKind::Text && row.options.maxLength != 0 && text.size() > row.options.maxLength)
        return "the text is longer than " + std::to_string(row.options.maxLength) + " characters";
    return CheckValueText(type, text);
}

// Writes a text that CheckRowText has accepted. Unsigned rows are parsed as 32-bit numbers and
// stored through the setter of the node's own width; the other rows, and unsigned rows on other
// value types, go through the node's text form.
void SetRowValueFromText(const ParamRow& row, TNod& node, std::string_view text)
{
    if ((row.kind == TRowKind::Text || row.kind == TRowKind::Number) && row.options.isUnsigned == 1) {
        std::uint32_t value = 0;
        // A text that does not parse leaves the node as it was.
        if (!ParseLongWord(text, value).empty()) return;
        // The value goes through the unsigned type of the same width so that its bits are kept:
        // 200 in a type 2 node is stored as -56, and 65535 in a type 3 node as -1.
        switch (NodValueType(node)) {
        case 2:
            (void)node.SetSmall(static_cast<std::int8_t>(static_cast<std::uint8_t>(value)));
            return;
        case 3:
            (void)node.SetShort(static_cast<std::int16_t>(static_cast<std::uint16_t>(value)));
            return;
        case 4:
            (void)node.SetLong(static_cast<std::int32_t>(value));
            return;
        default:
            break;
        }
    }
    std::string trimmed(text);
    // Spaces at both ends are dropped except for a type 7 node, where they belong to the value.
    if (NodValueType(node) != 7) {
        while (!trimmed.empty() && trimmed.front() == ' ') trimmed.erase(trimmed.begin());
        while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    }
    (void)node.SetValueText(trimmed);
}

// The dialogue is held in the shell context as a plain pointer and may be null. Without one, row
// paths are used untranslated and link rows are left out of a validation.
void SetParamDialogue(TParamDialogue* dialogue) { ShellContext().paramDialogue = dialogue; }
TParamDialogue* ParamDialogue() { return ShellContext().paramDialogue; }

// ---- the engine ---------------------------------------------------------------------------------------

struct TWActiveNodExplore::TWrite {
    // What is still to be done for one checked row. A row left at None does not enter the list of
    // writes.
    enum class TAction : std::uint8_t {
        None,
        Text,
        Long,
        Bool,
        Link,
        Unlink
    };
    TAction action = TAction::None;
    // Points into m_rows, so that vector must not grow between the check and the write; AddRows
    // defers new rows while m_busy is set for this reason too.
    ParamRow* row = nullptr;
    TNod* node = nullptr;
    std::string text;
    std::int32_t number = 0;
    // The value of a Bool write; for an Unlink, the state of the reverse box, which may become the
    // value of the link's holder.
    bool flag = false;
    // Full path of the link from the root, since the link node may not exist yet and cannot be
    // given as a pointer.
    std::string linkPath;
    std::int32_t linkCode = 0;
};

TWActiveNodExplore::TWActiveNodExplore(
    TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm, const TNodClass* requiredClass, TNod* node)
    : TWActiveNodForm(owner, parentControl, ownerForm, requiredClass, node)
{ }

TWActiveNodExplore::~TWActiveNodExplore() { StopRotation(); }

// Takes the form out of the read rotation. It runs at the Stop step and again from the destructor,
// where a second call finds nothing left to do. The destructor needs it because the reader's
// callback captures this form and the shell context holds its address.
void TWActiveNodExplore::StopRotation()
{
    m_reader.reset(); // leaves every node of the read list
    m_readList.clear();
    TShellContext& shell = ShellContext();
    std::erase(shell.paramForms, this);
    // Clearing the current form makes the next call of NextNodeToRead start a new round at the
    // first form.
    if (shell.paramReadingForm == this) shell.paramReadingForm = nullptr;
}

void TWActiveNodExplore::Step(TFormStep kind)
{
    TWActiveNodForm::Step(kind);
    switch (kind) {
    case TFormStep::Build: {
        std::vector<TWActiveNodExplore*>& forms = ShellContext().paramForms;
        // The form enters the rotation list once, even if the step is run again.
        if (std::find(forms.begin(), forms.end(), this) == forms.end()) forms.push_back(this);
        // By default an edit in progress is not written when the form stops; BeforeClose lifts
        // this if the operator agrees.
        SetNoFlushAtStop(true);
        m_toolPanel = &Make<TPanel>();
        m_toolPanel->SetBevel(false);
        m_toolPanel->SetParent(this);
        m_toolPanel->SetBounds(0, 0, 116, 30);
        m_toolBar = &CreateActiveForm<TParamToolBarForm>(m_toolPanel, this, TFormBuild::Now);
        // The panel takes the tool bar's own width before the bar is aligned to fill the panel; in
        // the other order the bar would already follow the panel's provisional width.
        m_toolPanel->SetWidth(m_toolBar->Width());
        m_toolBar->SetBorderStyle(TFormBorderStyle::None);
        m_toolBar->SetAlign(TAlign::Client);
        m_toolBar->SetButtons(ToolButtons());
        m_toolBar->ShowForm();
        // Entering the form with the focus starts the edit mode.
        OnEnter = [this] { SetEditMode(true); };
        // The form stays hidden until NodeToControls has filled the controls and shows it.
        Hide();
        return;
    }
    case TFormStep::Refresh:
        // Rows that AddRows had to set aside while the form was busy join the table here, and a
        // further refresh is requested now that they are in it.
        if (!m_deferred.empty()) {
            for (ParamRow& row : m_deferred) m_rows.push_back(std::move(row));
            m_deferred.clear();
            SetActive(true);
            RequestRefresh(true);
        } else if (!IsReady() && !Stopped() && !Closing()) {
            // A form that is not ready yet becomes active once its node is no longer waiting in
            // the dialogue's queue; with no dialogue there is no queue to wait for.
            TNod* node = Node();
            TParamDialogue* dialogue = ParamDialogue();
            SetActive(node != nullptr && (dialogue == nullptr || !dialogue->IsNodeQueued(*node)));
        }
        return;
    case TFormStep::Stop:
        StopRotation();
        m_groups.clear();
        return;
    case TFormStep::Load:
    case TFormStep::Flush:
    case TFormStep::Free:
        return;
    }
}

// Turns down an activation while the form is locked, has no node or is closing. Otherwise the tool
// bar's buttons follow the active state.
void TWActiveNodExplore::ActiveChanged()
{
    if (IsActive() && (m_locked || Node() == nullptr || Closing())) {
        SetActive(false);
        return;
    }
    if (m_toolBar != nullptr) m_toolBar->EnableButtons(IsActive());
}

void TWActiveNodExplore::ChildFormRemoved(TWActiveForm& child)
{
    TWActiveNodForm::ChildFormRemoved(child);
    // The tool bar can go before this form does; with the pointer cleared, the null tests in the
    // other methods hold.
    if (&child == m_toolBar) m_toolBar = nullptr;
}

void TWActiveNodExplore::SetLocked(bool locked)
{
    // The flag is set before SetActive because ActiveChanged reads it to turn an activation down.
    m_locked = locked;
    SetActive(!locked && Node() != nullptr);
    if (m_toolBar != nullptr) m_toolBar->EnableButtons(IsActive());
}

void TWActiveNodExplore::Arrange()
{
    TWActiveNodForm::Arrange();
    // Keeps the tool bar at the right edge: a form 480 wide with a panel of 116 puts it at 364. In
    // a form narrower than the panel it stays at 0 instead of leaving on the left.
    if (m_toolPanel != nullptr) m_toolPanel->SetLeft(std::max(0, Width() - m_toolPanel->Width()));
}

void TWActiveNodExplore::GetFormTitle(std::string& text) { text = NodCaption(Node()); }

// Does nothing by default. A derived form overrides it to add its own control to a row that
// carries a tag.
void TWActiveNodExplore::CreateRowControl(ParamRow& row, int x, TWinControl& parent, int y)
{
    (void)row;
    (void)x;
    (void)parent;
    (void)y;
}

// Rows go to one of three places. Tail rows wait in m_tail and are put after the others by
// LayoutRows. Rows added while the form is busy wait in m_deferred until the next refresh or the
// next call made when it is idle. The others join m_rows at once.
void TWActiveNodExplore::AddRows(std::span<const ParamRow> rows, bool toTail)
{
    if (toTail) {
        m_tail.insert(m_tail.end(), rows.begin(), rows.end());
        return;
    }
    // The busy loops hold references to the rows of m_rows, and growing the vector under them
    // would leave those references dangling.
    if (m_busy) {
        m_deferred.insert(m_deferred.end(), rows.begin(), rows.end());
        SetActive(false);
        return;
    }
    // The rows set aside earlier go in first, so that the table keeps the order of the calls.
    if (!m_deferred.empty()) {
        for (ParamRow& row : m_deferred) m_rows.push_back(std::move(row));
        m_deferred.clear();
        SetActive(true);
    }
    m_rows.insert(m_rows.end(), rows.begin(), rows.end());
}

std::string TWActiveNodExplore::TranslatePath(std::string_view path) const
{
    TParamDialogue* dialogue = ParamDialogue();
    return dialogue != nullptr ? dialogue->TranslatePath(path, Node()) : std::string(path);
}

// Finds the node a row shows, or null if one step of the path is missing. An empty path has no
// node, "." is the form's own node, a path that begins with ":" after translation is looked up by
// FindPath, and any other path is walked down child by child from the form's node.
TNod* TWActiveNodExplore::ResolveRowNode(const ParamRow& row) const
{
    TNod* node = Node();
    if (row.path.empty() || node == nullptr) return nullptr;
    if (row.path == ".") return node;
    const std::string path = TranslatePath(row.path);
    if (path.starts_with(":")) return node->FindPath(path);
    TNod* walk = node;
    std::size_t start = 0;
    // For "A.Out" the first turn takes "A" and moves the start to 2; the second finds no dot,
    // takes "Out" and stops. A missing child ends the walk with null.
    while (walk != nullptr && start <= path.size()) {
        const std::size_t dot = path.find('.', start);
        const std::string_view name
            = std::string_view(path).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        walk = walk->ChildByName(name);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return walk;
}

// The rows' paths are translated before the comparison, so the path given must be in its
// translated form. Case does not matter, and the first match wins, with the laid out rows searched
// before the tail.
ParamRow* TWActiveNodExplore::FindRowByPath(std::string_view path)
{
    if (path.empty()) return nullptr;
    for (std::vector<ParamRow>* list : { &m_rows, &m_tail })
        for (ParamRow& row : *list)
            if (SameText(TranslatePath(row.path), path)) return &row;
    return nullptr;
}

ParamRow* TWActiveNodExplore::FindRowByTag(std::uint32_t tag)
{
    // Tag 0 means "no tag" and is shared by many rows, so it finds none.
    if (tag == 0) return nullptr;
    for (std::vector<ParamRow>* list : { &m_rows, &m_tail })
        for (ParamRow& row : *list)
            if (row.tag == tag) return &row;
    return nullptr;
}

// A row is found by its main control or by its reverse box. The tail is not searched, because its
// rows get their controls after LayoutRows has moved them to m_rows.
ParamRow* TWActiveNodExplore::FindRowByControl(const TControl* control)
{
    if (control == nullptr) return nullptr;
    for (ParamRow& row : m_rows)
        if (row.control == control || row.reverseBox == control) return &row;
    return nullptr;
}

// Compares addresses, so the row must be an element of m_rows itself; a copy gives -1.
int TWActiveNodExplore::RowIndex(const ParamRow& row) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (&m_rows[i] == &row) return static_cast<int>(i);
    return -1;
}

// Controls of different heights share one line through their centres: at y 50, a control 21 high
// gets its top at 40. The height must be final before this call.
void TWActiveNodExplore::Centre(TControl& control, int y) { control.SetTop(y - control.Height() / 2); }

// Moves and shows the parts of a row together, so that no caption, unit or reverse box is left
// behind. A part the row does not have is skipped.
void TWActiveNodExplore::PlaceRow(ParamRow& row, int centreY, bool visible)
{
    for (TControl* control : { row.control, static_cast<TControl*>(row.captionLabel),
             static_cast<TControl*>(row.unitLabel), static_cast<TControl*>(row.reverseBox) }) {
        if (control == nullptr) continue;
        Centre(*control, centreY);
        control->SetVisible(visible);
    }
}

// The second argument hides the row when true. The row keeps its height on the form, as the centre
// is worked out again from the control, or from the caption label if there is no control. A hidden
// control is also left out by ControlsToNode.
void TWActiveNodExplore::ShowRow(ParamRow& row, bool hide)
{
    TControl* reference = row.control != nullptr ? row.control : row.captionLabel;
    if (reference == nullptr) return;
    PlaceRow(row, reference->Top() + reference->Height() / 2, !hide);
}

// Creates the controls for the table from top to bottom. m_groups is used as a stack of the open
// group boxes, and x and y are relative to the innermost one. For a plain row y is the centre
// line; for a group box it is the top edge.
void TWActiveNodExplore::LayoutRows(int left, int top, int groupWidth, int columnOffset)
{
    ForgetLinkSources();
    m_busy = true;
    for (ParamRow& row : m_tail) m_rows.push_back(std::move(row));
    m_tail.clear();
    TWinControl* parent = this;
    int x = left;
    int y = top;
    int depth = 0;
    for (ParamRow& row : m_rows) {
        if (row.kind == TRowKind::GroupEnd) {
            // A group end with no open group is ignored.
            if (m_groups.empty()) continue;
            --depth;
            TGroupBox* group = m_groups.back();
            m_groups.pop_back();
            // Closes the box around its rows and returns to the coordinates of its parent. A box
            // at top 40 with three plain rows starts at y 25 and ends at 94: its height becomes 91
            // and the parent goes on at 40 + 94 + 2 = 136.
            group->SetHeight(y - 3);
            // The depth has just been lowered, so an outermost group keeps the full width and one
            // nested in it is 40 narrower.
            group->SetWidth(groupWidth - depth * 40);
            y = group->Top() + y + 2;
            if (m_groups.empty()) {
                parent = this;
                x = left;
            } else {
                parent = m_groups.back();
                x = 20;
            }
            continue;
        }
        // A row with neither caption nor path is a gap of 15. The test comes before the kinds are
        // told apart, so a row of another kind needs a caption or a path to appear.
        if (row.caption == 0 && row.path.empty()) {
            y += 15;
            continue;
        }
        TNod* node = ResolveRowNode(row);
        if (node != nullptr) WatchNode(*node);
        // The row's own text wins; without one the caption of its node is used.
        std::string caption
            = row.caption != 0 ? TextOf(row.caption) : (node != nullptr ? NodCaption(node) : std::string());
        if (row.kind == TRowKind::GroupBegin) {
            ++depth;
            TGroupBox& box = Make<TGroupBox>();
            box.SetParent(parent);
            // The height is provisional: the matching group end sets it once the rows inside are
            // placed.
            box.SetBounds(x, y, groupWidth, 100);
            box.SetCaption(" " + caption + " ");
            TFont font = box.Font();
            font.bold = true;
            font.color = kGroupColour;
            box.SetFont(font);
            m_groups.push_back(&box);
            row.control = &box;
            parent = &box;
            y = 25;
            x = 20;
            if (row.tag != 0) CreateRowControl(row, left, box, y);
            continue;
        }
        const bool isLink = row.kind == TRowKind::Link || row.kind == TRowKind::PlanningLink;
        if (!row.path.empty() && node == nullptr && row.keepWithoutNode == 0) {
            // A row whose node is missing is normally dropped. A link row is kept as long as the
            // node that would hold the link exists, because the link itself may be created by the
            // choice made in the row: for "A.In" the probe looks for "A", and for "In" it looks
            // for the form's own node.
            if (!isLink) continue;
            const std::string parentPath = CutBeforeLastDot(row.path);
            ParamRow probe;
            probe.path = parentPath.empty() ? std::string(".") : parentPath;
            if (ResolveRowNode(probe) == nullptr) continue;
        }
        // From the second level on, the control column moves back by 20 for each level: with x 20
        // and an offset of 170 it is at 190 in a first-level group and at 150 in a second-level
        // one.
        const int cx = depth < 2 ? x + columnOffset : x + columnOffset - depth * 20;
        // A full-width custom row gets no caption label, so its hook can use the line from x.
        const bool fullWidthCustom = row.kind == TRowKind::Custom && row.options.fullWidth != 0;
        if (!fullWidthCustom) {
            TLabel& label = Make<TLabel>();
            label.SetParent(parent);
            label.SetShowHint(true);
            label.SetHint(TextOf(row.hint));
            if (row.kind == TRowKind::Title) {
                TFont font = label.Font();
                font.bold = true;
                font.color = kGroupColour;
                label.SetFont(font);
                label.SetCaption(" " + caption);
                label.SetLeft(10);
            } else {
                label.SetCaption(caption);
                label.SetLeft(x);
            }
            Centre(label, y);
            row.captionLabel = &label;
            if (row.kind == TRowKind::Title && row.tag != 0) CreateRowControl(row, left, *parent, y);
        }
        // Links and custom rows are built without a node: the link may still have to be made, and
        // the custom control comes from the hook.
        const bool buildsWithoutNode = isLink || row.kind == TRowKind::Custom;
        if (node != nullptr || buildsWithoutNode) BuildRow(row, *parent, x, y, cx, node);
        if (row.unitText != 0) {
            TLabel& unit = Make<TLabel>();
            unit.SetParent(parent);
            unit.SetCaption(TextOf(row.unitText));
            // The unit follows the control when its width is known: a control at 190 with a width
            // of 80 puts it at 272. Otherwise it goes where it would follow a control of the usual
            // 220.
            unit.SetLeft(row.control != nullptr && row.width != 0 ? row.control->Left() + row.width + 2 : cx + 222);
            Centre(unit, y);
            row.unitLabel = &unit;
        }
        // y moves down by 23 for a plain row, plus what the row asks for a taller control.
        y += 23 + row.extraHeight;
    }
    m_busy = false;
}

// Makes the control that fits the row's kind and, for a value that can't be written, a label or a
// picture in place of an edit box, spin edit or button. The caption is already there; this adds
// the value side at column cx.
void TWActiveNodExplore::BuildRow(ParamRow& row, TWinControl& parent, int x, int y, int cx, TNod* node)
{
    const bool writable = node != nullptr && node->HasAttrib(kAttrWritable);
    const auto place = [&](TControl& control, int width, int height) {
        control.SetParent(&parent);
        control.SetShowHint(true);
        control.SetHint(TextOf(row.hint));
        // A width set in the table wins over the kind's default. The resulting width is stored
        // back in the row, where LayoutRows uses it to place the unit.
        control.SetBounds(cx, 0, row.width != 0 ? row.width : width, height);
        Centre(control, y);
        row.width = static_cast<std::uint16_t>(control.Width());
        row.control = &control;
    };
    const auto label = [&] {
        TLabel& made = Make<TLabel>();
        made.SetParent(&parent);
        made.SetLeft(cx);
        Centre(made, y);
        row.control = &made;
        return &made;
    };
    const auto combo = [&](std::vector<std::string> items, int width) {
        TComboBox& made = Make<TComboBox>();
        made.SetStyle(TComboStyle::DropDownList);
        made.SetItems(std::move(items));
        place(made, width, 21);
        // The handler captures the control and not the row: m_rows can grow later and move its
        // rows, while RowEdited finds the current row from the control.
        made.OnChange = [this, &made] { RowEdited(made); };
        return &made;
    };
    switch (row.kind) {
    case TRowKind::Label:
        if (node != nullptr) label();
        break;
    case TRowKind::Text:
        if (writable) {
            TEdit& edit = Make<TEdit>();
            place(edit, 80, 21);
            if (row.options.maxLength != 0) edit.SetMaxLength(row.options.maxLength);
            if (row.options.password != 0) edit.SetPasswordChar('*');
            edit.OnExit = [this, &edit] { RowEdited(edit); };
            edit.OnChange = [this, &edit] { RowEdited(edit); };
        } else {
            label();
        }
        break;
    case TRowKind::Number:
        if (writable) {
            TSpinEdit& spin = Make<TSpinEdit>();
            place(spin, 80, 21);
            std::int32_t min = 0;
            std::int32_t max = 0;
            SpinRange(row.options, min, max);
            spin.SetRange(min, max);
            if (row.options.increment != 0) spin.SetIncrement(row.options.increment);
            spin.OnChange = [this, &spin] { RowEdited(spin); };
        } else {
            label();
        }
        break;
    case TRowKind::Check: {
        TCheckBox& check = Make<TCheckBox>();
        place(check, 20, 17);
        // A check box stays visible but disabled when the value can't be written, and
        // ControlsToNode skips disabled controls.
        check.SetEnabled(writable);
        check.OnClick = [this, &check] { RowEdited(check); };
        break;
    }
    case TRowKind::Command:
    case TRowKind::Picture: {
        if (row.kind == TRowKind::Picture && !writable) {
            TImage& image = Make<TImage>();
            place(image, 21, 21);
            image.SetTransparent(true);
            break;
        }
        TSpeedButton& button = Make<TSpeedButton>();
        // A speed button stays down on a click if it has a group. The row's index gives each
        // button a group of its own, 1004 for row 4, and allowing all up makes it an independent
        // on/off switch.
        button.SetGroupIndex(1000 + RowIndex(row));
        button.SetAllowAllUp(true);
        if (row.kind == TRowKind::Command && row.options.buttonCaption != 0) {
            button.SetCaption(TextOf(row.options.buttonCaption));
            place(button, 220, 21);
        } else {
            place(button, 40, 21);
        }
        if (row.kind == TRowKind::Picture) button.SetCursor(1);
        button.OnClick = [this, &button] { ButtonClick(button); };
        break;
    }
    case TRowKind::Link:
    case TRowKind::PlanningLink: {
        TComboBox* picker = combo({}, 220);
        // Without a node there is no link yet, and the picker stays enabled so that one can be
        // chosen.
        if (node != nullptr) picker->SetEnabled(writable);
        if (row.kind == TRowKind::Link && row.options.noReverse == 0) {
            TCheckBox& reverse = Make<TCheckBox>();
            reverse.SetParent(&parent);
            reverse.SetShowHint(true);
            reverse.SetCaption(Win("Inversé"));
            reverse.SetHint(Win("Inverse l'état du lien"));
            reverse.SetBounds(picker->Left() + picker->Width(), 0, 60, 17);
            Centre(reverse, y);
            reverse.OnClick = [this, &reverse] { RowEdited(reverse); };
            row.reverseBox = &reverse;
        }
        FillPicker(row);
        break;
    }
    case TRowKind::EventMode:
        combo(EventModeTexts(row.options.shortList != 0), 220);
        break;
    case TRowKind::Digit:
        combo({ "0", "1", "2", "3", "4", "5", "6", "7", "8", "9" }, 40);
        break;
    case TRowKind::Diffusion:
    case TRowKind::Resource:
        combo({}, 220);
        FillPicker(row);
        break;
    case TRowKind::Level:
        combo({ "0", "1", "2", "3" }, 40);
        break;
    case TRowKind::Period:
        combo(PeriodTexts(), 220);
        break;
    case TRowKind::SamplePeriod:
        combo(SamplePeriodTexts(), 220);
        break;
    case TRowKind::StatusInfo: {
        TLabel* made = label();
        made->SetAutoSize(false);
        // The text changes with the status, so the label gets a fixed width up to the parent's
        // right edge, and at least 10: in a parent 480 wide with the column at 190 it gets 288.
        made->SetWidth(std::max(10, parent.Width() - 2 - cx));
        break;
    }
    case TRowKind::HookChoice:
    case TRowKind::CaptionOnly:
    case TRowKind::GroupBegin:
    case TRowKind::GroupEnd:
    case TRowKind::Title:
        break;
    case TRowKind::Custom:
        // Returns after its own call, so that the hook at the end of the method does not run a
        // second time for a custom row.
        if (row.tag != 0) CreateRowControl(row, row.options.fullWidth != 0 ? x : cx, parent, y);
        return;
    }
    // The hook of a tagged row runs after the built-in control is in place, so an override can
    // work with row.control.
    if (row.tag != 0) CreateRowControl(row, cx, parent, y);
}

// Fills a row's list and, in step with it, row.itemPaths: the path at an index belongs to the item
// at the same index. Item 0 is "..." with an empty path and stands for no choice. A change that
// adds to one list must add to the other, since the write takes the path from the selected index.
void TWActiveNodExplore::FillPicker(ParamRow& row)
{
    auto* picker = dynamic_cast<TComboBox*>(row.control);
    if (picker == nullptr) return;
    std::vector<std::string> items { "..." };
    row.itemPaths.assign(1, std::string());
    TNod* form = Node();
    const auto add = [&](std::string text, TNod* object) {
        items.push_back(std::move(text));
        row.itemPaths.push_back(object != nullptr ? object->GetRootPath() : std::string());
    };
    const auto find = [form](std::string_view path) { return form != nullptr ? form->FindPath(path) : nullptr; };
    switch (row.kind) {
    case TRowKind::Diffusion: {
        bool onlyQop = false;
        TNod* rowNode = ResolveRowNode(row);
        // A row two levels below a trace node offers class code 817 alone. Elsewhere the
        // notifications are listed except code 820.
        if (rowNode != nullptr && rowNode->Parent() != nullptr && rowNode->Parent()->Parent() != nullptr)
            onlyQop = ClassOfNode(*rowNode->Parent()->Parent()).InheritsFrom(TNodDVTrace::StaticClass());
        if (TNod* diff = find(":Diff"))
            for (TNod* child = diff->FirstChild(); child != nullptr; child = child->NextSibling()) {
                const std::int32_t code = child->GetClassCode();
                if (code == 820 || (onlyQop && code != 817)) continue;
                std::string suffix = code == 816 ? " (Brant)"
                    : code == 817                ? " (QOP)"
                    : code == 818                ? " (SMS)"
                    : code == 819                ? " (TrsII)"
                                                 : "";
                add(NodCaption(child) + suffix, child);
            }
        break;
    }
    case TRowKind::Resource:
        if (TNod* ress = find(":Ress"))
            for (TNod* child = ress->FirstChild(); child != nullptr; child = child->NextSibling())
                add(NodCaption(child), child);
        break;
    case TRowKind::PlanningLink:
        if (TNod* ress = find(":Ress"))
            for (TNod* child = ress->FirstChild(); child != nullptr; child = child->NextSibling()) {
                if (child->GetClassCode() != 770) continue;
                // The choice is either the planning object itself or its "Out" child, and an
                // object without that child is left out. The value is part of the item's text,
                // which is why BuildReadList also subscribes to these objects.
                TNod* object = row.options.planningItself != 0 ? child : child->ChildByName("Out");
                if (object == nullptr) continue;
                add(NodCaption(child) + " (" + object->GetValueText() + ")", object);
            }
        break;
    case TRowKind::Link:
        // The "..." item must be in the picker first, because FillLinkPicker adds to the items it
        // finds there.
        picker->SetItems(std::move(items));
        FillLinkPicker(row);
        return;
    default:
        return;
    }
    picker->SetItems(std::move(items));
}

// Adds the sources a link can take, gathered from the I/O cards, resources, functions and
// notifications of the unit. FillPicker has already made sure that the control is a combo box.
void TWActiveNodExplore::FillLinkPicker(ParamRow& row)
{
    auto* picker = static_cast<TComboBox*>(row.control);
    TNod* form = Node();
    if (form == nullptr) return;
    // The unit's sources are listed once per build or load for each kind of list: a form of many link rows
    // (an I/O card's outputs) would otherwise walk the whole unit once per row.
    const std::size_t key = (row.options.booleanOnly != 0 ? 1U : 0U) | (row.options.nonBooleanOnly != 0 ? 2U : 0U)
        | (row.options.plainCounterDelta != 0 ? 4U : 0U);
    // The options that change the list form its key, from 0 to 7: booleanOnly with
    // plainCounterDelta gives 5. An option added to the filters below must enter the key as well,
    // or rows with different needs would share one list.
    TLinkSources& sources = m_linkSources[key];
    if (sources.valid) {
        std::vector<std::string> items = picker->Items();
        items.insert(items.end(), sources.texts.begin(), sources.texts.end());
        picker->SetItems(std::move(items));
        row.itemPaths.insert(row.itemPaths.end(), sources.paths.begin(), sources.paths.end());
        return;
    }
    sources = {};
    std::vector<std::string> items = picker->Items();
    const auto add = [&](std::string text, TNod* object) {
        // A null object is skipped here, so the calls below can pass the result of a lookup
        // without testing it.
        if (object == nullptr) return;
        sources.texts.push_back(text);
        items.push_back(std::move(text));
        sources.paths.push_back(object->GetRootPath());
        row.itemPaths.push_back(sources.paths.back());
    };
    // With neither option set, both kinds of node pass; otherwise value type 1 decides.
    const auto typeFits = [&row](TNod& node) {
        const bool boolean = NodValueType(node) == 1;
        if (boolean && row.options.nonBooleanOnly != 0) return false;
        if (!boolean && row.options.booleanOnly != 0) return false;
        return true;
    };
    if (TNod* io = form->FindPath(":IO"))
        for (TNod* card = io->FirstChild(); card != nullptr; card = card->NextSibling())
            for (TNod* channel = card->FirstChild(); channel != nullptr; channel = channel->NextSibling()) {
                // A channel that is a folder is not a source itself. It offers its power command,
                // if it has one, and those of its children whose names begin with the channel's
                // own name.
                if (channel->IsOfClass(TNodFolder::StaticClass())) {
                    const std::string power = TranslatePath("PowerCmd");
                    if (TNod* cmd = channel->ChildByName(power))
                        add(NodCaption(channel) + "." + power + " [" + channel->GetName() + "]", cmd);
                    for (TNod* child = channel->FirstChild(); child != nullptr; child = child->NextSibling())
                        if (StartsWithText(child->GetName(), channel->GetName()) && typeFits(*child))
                            add(NodCaption(child) + " [" + channel->GetName() + "]", child);
                } else if (typeFits(*channel)) {
                    add(NodCaption(channel) + " [" + card->GetName() + "]", channel);
                }
            }
    if (TNod* ress = form->FindPath(":Ress"))
        for (TNod* child = ress->FirstChild(); child != nullptr; child = child->NextSibling()) {
            const std::string caption = "Ress." + NodCaption(child);
            add(caption, child->ChildByName("Out"));
            if (child->GetClassCode() == 774)
                for (const char* name :
                    { "TopPeriod", "Min", "Max", "Moy", "EQM", "MinCount", "MaxCount", "MinDelay", "MaxDelay" })
                    add(caption + "." + name, child->ChildByName(name));
            if (child->GetClassCode() == 772) {
                // A counter offers its scaled values when it has them, unless the row asks for the
                // plain ones. The presence of "SDelta" decides for both entries, the delta and the
                // shot.
                const bool scaled = child->ChildByName("SDelta") != nullptr && row.options.plainCounterDelta == 0;
                add(caption + ".Delta", child->ChildByName(scaled ? "SDelta" : "Delta"));
                add(caption + ".Shot", child->ChildByName(scaled ? "SShot" : "Shot"));
            }
        }
    if (TNod* fnct = form->FindPath(":Fnct"))
        for (TNod* child = fnct->FirstChild(); child != nullptr; child = child->NextSibling()) {
            add("Fnct." + NodCaption(child), child);
            if (child->GetClassCode() == 850) add("Fnct." + NodCaption(child) + ".Out", child->ChildByName("Out"));
        }
    if (TNod* diff = form->FindPath(":Diff"))
        for (TNod* child = diff->FirstChild(); child != nullptr; child = child->NextSibling())
            if (ClassOfNode(*child).InheritsFrom(TNodDVDiff::StaticClass())) add("Diff." + NodCaption(child), child);
    add(Win("Journal plein"), form->FindPath(":JRNL.Full"));
    add(Win("Décompteur énergie"), form->FindPath(":ENERGY.PowerCount"));
    picker->SetItems(std::move(items));
    // Set last, once the list is complete, so that a later row with the same key copies it instead
    // of walking the unit again.
    sources.valid = true;
}

void TWActiveNodExplore::ForgetLinkSources()
{
    for (TLinkSources& sources : m_linkSources) sources = {};
}

// Common end of the controls' change events. Changes made by the form itself are ignored through
// m_busy. An edit by the operator starts the edit mode even if the control belongs to no row; for
// a known row it sets the touched flag before RowChanged lets a derived form react.
void TWActiveNodExplore::RowEdited(TControl& control)
{
    if (m_busy) return;
    ParamRow* row = FindRowByControl(&control);
    if (!EditMode()) SetEditMode(true);
    if (row == nullptr) return;
    row->touched = true;
    RowChanged(*row);
}

// A picture or a command without confirmation waits for the next validation like any other edit. A
// command with confirmation asks first, then requests the flush at once.
void TWActiveNodExplore::ButtonClick(TControl& control)
{
    SetEditMode(true);
    RowEdited(control);
    ParamRow* row = FindRowByControl(&control);
    auto* button = dynamic_cast<TSpeedButton*>(&control);
    if (row == nullptr || button == nullptr) return;
    if (row->kind == TRowKind::Picture || row->options.confirm == 0) {
        row->touched = button->Down() || row->touched;
        return;
    }
    // Without a question of its own, the command asks with its caption.
    const std::uint32_t question = row->options.confirmText != 0 ? row->options.confirmText : row->caption;
    // The main tick is paused while the dialog is open and resumed right after it, whatever the
    // answer.
    PauseMainTick(true);
    const bool yes = DlgYesNo(TextOf(question));
    PauseMainTick(false);
    if (yes) {
        RequestFlush(true);
    } else {
        // After a no, the button goes back to its earlier position under m_busy, so that the
        // change isn't taken for an edit, and the row no longer counts as touched.
        m_busy = true;
        button->SetDown(!button->Down());
        m_busy = false;
        row->touched = false;
    }
}

void TWActiveNodExplore::EditModeChanged()
{
    if (m_toolBar != nullptr) {
        // The Refresh button is down while the form follows the node and up while the operator
        // edits.
        m_toolBar->SpBRefresh.SetDown(!EditMode());
    }
}

void TWActiveNodExplore::NodeSet()
{
    if (TNod* node = Node())
        for (TNod* child = node->FirstChild(); child != nullptr; child = child->NextSibling())
            if (child->ID() != 0) WatchNode(*child);
}

void TWActiveNodExplore::NodeEvent(TNod& node, TNodReason reason)
{
    (void)node;
    // Just a change in the children asks for a refresh here; other reasons are passed over.
    if (reason == TNodReason::ChildAdded || reason == TNodReason::ChildRemoved) RequestRefresh(true);
}

// Shows the node's value in the row's control. The caller must have checked that the row has a
// control and must hold m_busy, since setting a control can fire its change event. Link rows come
// first because they are refreshed even when their node is missing.
void TWActiveNodExplore::RefreshRowControl(ParamRow& row, TNod* node)
{
    TControl* control = row.control;
    if (auto* picker = dynamic_cast<TComboBox*>(control);
        picker != nullptr && (row.kind == TRowKind::Link || row.kind == TRowKind::PlanningLink)) {
        FillPicker(row);
        if (node != nullptr) {
            const std::string value = node->GetValueText();
            TNod* target = Node() != nullptr && !value.empty() ? Node()->FindPath(value) : nullptr;
            // -1 leaves the picker without a selection, as for a link whose target can't be found.
            // Item 0 is left out of the search because its path is empty.
            int index = -1;
            if (target != nullptr) {
                const std::string targetPath = target->GetRootPath();
                for (std::size_t i = 1; i < row.itemPaths.size(); ++i)
                    if (row.itemPaths[i] == targetPath) index = static_cast<int>(i);
                // The current target may be outside the filtered list. It is added with its path,
                // so that it can be shown and a validation without a new choice writes the same
                // link again.
                if (index < 0) {
                    TNod* labelNode = LabelChild(target);
                    picker->AddItem(labelNode != nullptr ? NodCaption(target) : targetPath);
                    row.itemPaths.push_back(targetPath);
                    index = picker->Count() - 1;
                }
            }
            picker->SetItemIndex(index);
            // The class of the link node says whether it is inverted; PrepareWrite picks the class
            // from this box in the other direction.
            if (row.reverseBox != nullptr)
                row.reverseBox->SetChecked(ClassOfNode(*node).InheritsFrom(TNodLinkRCpl::StaticClass()));
        } else {
            picker->SetItemIndex(0);
            if (row.reverseBox != nullptr) {
                bool checked = false;
                // With no link in place, the box of a boolean row shows the value of the node that
                // would hold the link: for "A.In" that is the value of "A". The Unlink case in
                // ControlsToNode writes it back to the same node.
                if (row.options.booleanOnly != 0) {
                    std::string holderPath = CutBeforeLastDot(row.path);
                    if (!holderPath.starts_with(":") && Node() != nullptr)
                        holderPath = Node()->GetRootPath() + "." + holderPath;
                    if (TNod* holder = Node() != nullptr ? Node()->FindPath(holderPath) : nullptr)
                        checked = holder->GetBool();
                }
                row.reverseBox->SetChecked(checked);
            }
        }
        return;
    }
    // Without a node the control keeps what it shows.
    if (node == nullptr) return;
    row.touched = false;
    switch (row.kind) {
    case TRowKind::Label:
    case TRowKind::Text:
        // A row that can't be written was built as a label, so the type of the control decides how
        // the text is set.
        if (auto* edit = dynamic_cast<TEdit*>(control))
            edit->SetText(RowDisplayText(row, node, false));
        else
            control->SetCaption(RowDisplayText(row, node, true));
        return;
    case TRowKind::Number:
        if (auto* spin = dynamic_cast<TSpinEdit*>(control)) {
            // An unsigned value is read from its 32 bits and then limited to what the spin edit's
            // int can hold: without the limit, 3000000000 would turn negative in the cast.
            const long long value = row.options.isUnsigned != 0
                ? static_cast<long long>(static_cast<std::uint32_t>(node->GetLong()))
                : node->GetLong();
            spin->SetValue(static_cast<int>(std::min<long long>(value, 2147483647)));
        } else {
            control->SetCaption(RowValueText(row, node));
        }
        return;
    case TRowKind::Check:
        static_cast<TCheckBox*>(control)->SetChecked(node->GetBool());
        return;
    case TRowKind::Command:
        static_cast<TSpeedButton*>(control)->SetDown(node->GetBool());
        return;
    case TRowKind::Picture:
        // With the invert option the button is down when the value is false.
        if (auto* button = dynamic_cast<TSpeedButton*>(control))
            button->SetDown(node->GetBool() != (row.options.invert != 0));
        return;
    case TRowKind::HookChoice:
    case TRowKind::EventMode:
    case TRowKind::Digit:
    case TRowKind::Level:
    case TRowKind::Period:
    case TRowKind::SamplePeriod:
        if (auto* choice = dynamic_cast<TComboBox*>(control)) choice->SetItemIndex(node->GetLong());
        return;
    case TRowKind::Diffusion:
    case TRowKind::Resource: {
        auto* picker = static_cast<TComboBox*>(control);
        // The list is filled again on each refresh, as objects may have come, gone or changed
        // their names. The selection is then found by the target's root path, not by its former
        // index.
        FillPicker(row);
        const std::string value = node->GetValueText();
        TNod* target = Node() != nullptr && !value.empty() ? Node()->FindPath(value) : nullptr;
        int index = -1;
        if (target != nullptr)
            for (std::size_t i = 1; i < row.itemPaths.size(); ++i)
                if (row.itemPaths[i] == target->GetRootPath()) index = static_cast<int>(i);
        picker->SetItemIndex(index);
        return;
    }
    case TRowKind::StatusInfo:
        // The status is an unsigned byte held in a signed one: -56 is read as 200.
        control->SetCaption(GsmStatusText(static_cast<std::uint8_t>(node->GetSmall())));
        return;
    case TRowKind::GroupBegin:
    case TRowKind::GroupEnd:
    case TRowKind::Title:
    case TRowKind::Link:
    case TRowKind::PlanningLink:
    case TRowKind::CaptionOnly:
    case TRowKind::Custom:
        return;
    }
}

void TWActiveNodExplore::NodeToControls()
{
    // The explorer that holds the container shows the form's title.
    for (TWActiveForm* owner = OwnerForm(); owner != nullptr; owner = owner->OwnerForm())
        if (auto* explorer = dynamic_cast<TNodBrowseFiche*>(owner)) {
            std::string title;
            GetFormTitle(title);
            explorer->SetTitle(title);
            // The search stops at the nearest explorer above the form.
            break;
        }
    ForgetLinkSources(); // the unit's objects may have changed since the last load
    m_busy = true;
    for (ParamRow& row : m_rows) {
        if (row.control == nullptr) continue;
        // A hook that returns true has shown the value itself, and the common refresh is skipped.
        if (row.tag != 0 && RefreshRow(row)) continue;
        if (row.kind == TRowKind::GroupBegin) continue;
        RefreshRowControl(row, ResolveRowNode(row));
    }
    m_busy = false;
    Show();
}

// Reads a row's control into a write without touching the tree. False with an error text refuses
// the value and stops the validation. True with the action still at None means that the row has
// nothing to write.
bool TWActiveNodExplore::PrepareWrite(ParamRow& row, TNod* node, TWrite& write, std::string& error)
{
    write.row = &row;
    write.node = node;
    TControl* control = row.control;
    const bool isLink = row.kind == TRowKind::Link || row.kind == TRowKind::PlanningLink;
    if (isLink) {
        TParamDialogue* dialogue = ParamDialogue();
        if (dialogue == nullptr || Node() == nullptr) return true;
        std::string linkPath = TranslatePath(row.path);
        // SetLink is given a path from the root, so a relative path is put behind that of the
        // form's node.
        if (!linkPath.starts_with(":")) linkPath = Node()->GetRootPath() + "." + linkPath;
        write.linkPath = linkPath;
        auto* picker = static_cast<TComboBox*>(control);
        const int index = picker->ItemIndex();
        // Item 0 and a picker without a selection both count as no choice and lead to an Unlink.
        const bool chosen = index > 0 && static_cast<std::size_t>(index) < row.itemPaths.size()
            && !row.itemPaths[static_cast<std::size_t>(index)].empty();
        if (chosen) {
            write.action = TWrite::TAction::Link;
            write.text = row.itemPaths[static_cast<std::size_t>(index)];
            // The source may have been deleted since the list was filled.
            if (Node()->FindPath(write.text) == nullptr) {
                error = "\"" + picker->Items()[static_cast<std::size_t>(index)] + "\" no longer exists";
                return false;
            }
            const bool reversed = row.reverseBox != nullptr && row.reverseBox->Checked();
            write.linkCode = reversed ? TNodLinkRCpl::StaticClass().Code() : TNodLinkR::StaticClass().Code();
        } else {
            write.action = TWrite::TAction::Unlink;
            write.flag = row.reverseBox != nullptr && row.reverseBox->Checked();
        }
        return true;
    }
    // A missing node or one that can't be written is passed over, not refused.
    if (node == nullptr || !node->HasAttrib(kAttrWritable)) return true;
    switch (row.kind) {
    case TRowKind::Text:
    case TRowKind::Number: {
        std::string text;
        if (auto* edit = dynamic_cast<TEdit*>(control))
            text = edit->Text();
        else if (auto* spin = dynamic_cast<TSpinEdit*>(control))
            text = std::to_string(spin->Value());
        else
            return true;
        // The text is checked against the row and the node's type here, as the write itself
        // reports no error.
        error = CheckRowText(row, *node, text);
        if (!error.empty()) return false;
        write.action = TWrite::TAction::Text;
        write.text = text;
        return true;
    }
    case TRowKind::Check:
        write.action = TWrite::TAction::Bool;
        write.flag = static_cast<TCheckBox*>(control)->Checked();
        return true;
    case TRowKind::Command:
        write.action = TWrite::TAction::Bool;
        write.flag = static_cast<TSpeedButton*>(control)->Down();
        return true;
    case TRowKind::Picture:
        if (auto* button = dynamic_cast<TSpeedButton*>(control)) {
            // An inverted lamp shows the value inverted: write it back the same way.
            write.action = TWrite::TAction::Bool;
            write.flag = button->Down() != (row.options.invert != 0);
        }
        return true;
    case TRowKind::HookChoice:
    case TRowKind::EventMode:
    case TRowKind::Digit:
    case TRowKind::Level:
    case TRowKind::Period:
    case TRowKind::SamplePeriod:
        // Without a selection, as when the stored value has no item in the list, the node keeps
        // its value.
        if (auto* choice = dynamic_cast<TComboBox*>(control); choice != nullptr && choice->ItemIndex() >= 0) {
            write.action = TWrite::TAction::Long;
            write.number = choice->ItemIndex();
        }
        return true;
    case TRowKind::Diffusion:
    case TRowKind::Resource: {
        auto* picker = static_cast<TComboBox*>(control);
        const int index = picker->ItemIndex();
        // With "..." or no selection the text stays empty, which clears the reference in the node.
        write.action = TWrite::TAction::Text;
        if (index > 0 && static_cast<std::size_t>(index) < row.itemPaths.size()) {
            write.text = row.itemPaths[static_cast<std::size_t>(index)];
            if (Node() == nullptr || Node()->FindPath(write.text) == nullptr) {
                error = "\"" + picker->Items()[static_cast<std::size_t>(index)] + "\" no longer exists";
                return false;
            }
        }
        return true;
    }
    case TRowKind::Label:
    case TRowKind::GroupBegin:
    case TRowKind::GroupEnd:
    case TRowKind::Title:
    case TRowKind::Link:
    case TRowKind::PlanningLink:
    case TRowKind::CaptionOnly:
    case TRowKind::StatusInfo:
    case TRowKind::Custom:
        return true;
    }
    return true;
}

// Validates the form in two stages: the rows are turned into a list of writes, then the list is
// carried out in order. The list holds pointers to rows, which stay valid because m_busy keeps
// AddRows from growing the table.
void TWActiveNodExplore::ControlsToNode()
{
    SetActive(false);
    m_busy = true;
    m_lastRefusal.clear();
    // Every row is checked before any is written: a refused value leaves the whole validation unwritten.
    std::vector<TWrite> writes;
    ParamRow* refused = nullptr;
    for (int pass = 0; pass < 2 && refused == nullptr; ++pass)
        for (ParamRow& row : m_rows) {
            // Rows marked secondPass are taken in the second turn, so their writes follow those of
            // the other rows wherever they stand in the table.
            if ((row.secondPass != 0) != (pass == 1)) continue;
            // A hook that returns true has dealt with the row itself, and nothing is queued for
            // it.
            if (row.tag != 0 && FlushRow(row)) continue;
            TControl* control = row.control;
            // A disabled or hidden control is not the operator's entry and is left out.
            if (control == nullptr || !control->Enabled() || !control->Visible()) continue;
            if (row.onlyTouched != 0 && !row.touched) continue;
            TWrite write;
            std::string error;
            if (!PrepareWrite(row, ResolveRowNode(row), write, error)) {
                // A row without a caption label is named by its path in the message.
                std::string caption = row.captionLabel != nullptr ? row.captionLabel->Caption() : row.path;
                m_lastRefusal = caption + ": " + error;
                refused = &row;
                break;
            }
            if (write.action != TWrite::TAction::None) writes.push_back(std::move(write));
        }
    if (refused != nullptr) {
        // The form is given back to the operator before the warning: the touched flags are kept,
        // the edit mode is on, and the focus goes to the refused control once the message is
        // closed.
        m_busy = false;
        SetActive(true);
        SetEditMode(true);
        DlgWarning(m_lastRefusal);
        if (auto* win = dynamic_cast<TWinControl*>(refused->control)) win->SetFocus();
        return;
    }
    TParamDialogue* dialogue = ParamDialogue();
    for (TWrite& write : writes) {
        switch (write.action) {
        case TWrite::TAction::Text:
            if (write.node != nullptr) SetRowValueFromText(*write.row, *write.node, write.text);
            break;
        case TWrite::TAction::Long:
            if (write.node != nullptr) (void)write.node->SetLong(write.number);
            break;
        case TWrite::TAction::Bool:
            if (write.node != nullptr) (void)write.node->SetBool(write.flag);
            break;
        case TWrite::TAction::Link:
            if (dialogue != nullptr) dialogue->SetLink(write.linkPath, write.linkCode, write.text);
            break;
        case TWrite::TAction::Unlink:
            if (dialogue != nullptr) {
                // Class code 0 with an empty source asks for no link. A boolean holder then takes
                // the state of the reverse box as its own value.
                dialogue->SetLink(write.linkPath, 0, {});
                if (write.row->options.booleanOnly != 0 && write.row->reverseBox != nullptr && Node() != nullptr)
                    if (TNod* holder = Node()->FindPath(CutBeforeLastDot(write.linkPath)))
                        (void)holder->SetBool(write.flag);
            }
            break;
        case TWrite::TAction::None:
            break;
        }
        // With these flags cleared, BeforeClose doesn't ask about entries that have been written.
        write.row->touched = false;
        write.row->changed = 0;
    }
    m_busy = false;
    // The controls are loaded again, so that they show what the nodes hold after the write.
    RequestRefresh(true);
}

// Asks whether to write entries still pending when the form closes. It asks in edit mode alone,
// and not if writing at the stop is already allowed.
void TWActiveNodExplore::BeforeClose()
{
    if (!EditMode() || !NoFlushAtStop() || !IsReady() || m_rows.empty()) return;
    const bool pending = std::any_of(m_rows.begin(), m_rows.end(), [](const ParamRow& row) {
        return row.changed != 0 || (!row.path.empty() && row.control != nullptr && row.touched);
    });
    if (!pending) return;
    PauseMainTick(true);
    // A yes lets the stop write the entries; a no leaves them unwritten.
    if (DlgYesNo(Win("Voulez-vous valider votre saisie"))) SetNoFlushAtStop(false);
    PauseMainTick(false);
}

// ---- read rotation ------------------------------------------------------------------------------------

void TWActiveNodExplore::ReadListEvent(TNod& node, TNodReason reason)
{
    // The read list is filled from this event and not by the code that subscribes, so it holds the
    // nodes that really accepted the subscription.
    if (reason == TNodReason::Subscribed) {
        if (std::find(m_readList.begin(), m_readList.end(), &node) == m_readList.end()) {
            m_readList.push_back(&node);
            RequestRefresh(true);
        }
    } else if (reason == TNodReason::Unsubscribed) {
        auto it = std::find(m_readList.begin(), m_readList.end(), &node);
        if (it != m_readList.end()) *it = nullptr; // a hole: the cursor keeps its place
    }
}

// Subscribes to the nodes the form needs read: its own node, the nodes of rows that are not its
// direct children, and the objects offered by planning pickers. It can be called again at any
// time, since nodes already in the list are skipped.
void TWActiveNodExplore::BuildReadList()
{
    // The reader is made at the form's first turn, and HasMoreToRead takes its absence as nothing
    // left to read.
    if (m_reader == nullptr)
        m_reader = std::make_unique<TNodCallbackSubscriber>(
            [this](TNod& node, TNodReason reason) { ReadListEvent(node, reason); });
    const auto subscribe = [this](TNod* node) {
        if (node != nullptr && std::find(m_readList.begin(), m_readList.end(), node) == m_readList.end())
            (void)node->Subscribe(*m_reader);
    };
    subscribe(Node());
    for (const ParamRow& row : m_rows) {
        TNod* node = ResolveRowNode(row);
        if (node != nullptr && node->Parent() != Node()) subscribe(node);
        if (row.kind == TRowKind::PlanningLink)
            for (const std::string& path : row.itemPaths)
                if (!path.empty() && Node() != nullptr) subscribe(Node()->FindPath(path));
    }
}

TNod* TWActiveNodExplore::NextWatchedNode()
{
    BuildReadList();
    if (m_readList.empty()) return nullptr;
    // Starts again at the front once the end has been passed.
    if (m_readCursor >= m_readList.size()) m_readCursor = 0;
    // The first hole met: coming back to it means the list holds no node any more.
    std::size_t firstHole = static_cast<std::size_t>(-1);
    while (m_readCursor < m_readList.size()) {
        TNod* node = m_readList[m_readCursor];
        const std::size_t at = m_readCursor++;
        if (node != nullptr) return node;
        // With two holes and the cursor at 0, the loop passes 0 and 1, wraps to 0, finds the first
        // hole again and stops. Without this test it would run for ever.
        if (firstHole == at) break;
        if (firstHole == static_cast<std::size_t>(-1)) firstHole = at;
        if (m_readCursor >= m_readList.size()) m_readCursor = 0;
    }
    return nullptr;
}

bool TWActiveNodExplore::HasMoreToRead() const { return m_reader != nullptr && m_readCursor < m_readList.size(); }

// Gives one node per call, going through the open forms in order. With forms A and B it returns
// A's nodes, then B's, then null once to mark the end of the round; the call after that starts
// again at A.
TNod* TWActiveNodExplore::NextNodeToRead()
{
    TShellContext& shell = ShellContext();
    const std::vector<TWActiveNodExplore*>& forms = shell.paramForms;
    // A reference into the shell context: assigning to it moves the rotation on for the next call.
    TWActiveNodExplore*& reading = shell.paramReadingForm;
    if (forms.empty()) return nullptr;
    if (reading == nullptr || !reading->HasMoreToRead()) {
        if (reading == nullptr) {
            reading = forms.front();
            reading->m_readCursor = 0;
            reading->BuildReadList();
        } else {
            auto it = std::find(forms.begin(), forms.end(), reading);
            // The round also ends if the current form is no longer in the list.
            if (it == forms.end() || ++it == forms.end()) {
                reading = nullptr;
                return nullptr;
            }
            reading = *it;
            reading->m_readCursor = 0;
            reading->BuildReadList();
        }
    }
    return reading->NextWatchedNode();
}

bool TWActiveNodExplore::IsReadRotationActive() { return ShellContext().paramReadingForm != nullptr; }

// ---- the tool bar -------------------------------------------------------------------------------------

TParamToolBarForm::TParamToolBarForm(TComponent* owner, TWinControl* parentControl, TWActiveForm* ownerForm)
    : TWActiveForm(owner, parentControl, ownerForm)
    , ImageListToolBar(Make<TImageList>(kImageSide, kImageSide))
    , ParamToolBar(Make<TPanel>())
    , SpBValider(Make<TSpeedButton>())
    , SpBRefresh(Make<TSpeedButton>())
    , SpBDelete(Make<TSpeedButton>())
{
    if (parentControl != nullptr) SetParent(parentControl);
    SetBounds(0, 0, 116, 30);
    ParamToolBar.SetParent(this);
    ParamToolBar.SetBevel(false);
    ParamToolBar.SetBounds(20, 0, 104, 28);
    int x = 0;
    for (TSpeedButton* button : { &SpBValider, &SpBRefresh, &SpBDelete }) {
        button->SetParent(&ParamToolBar);
        button->SetBounds(x, 1, 27, 26);
        button->SetShowHint(true);
        x += 27;
    }
    // The image indexes follow the order in which kImageItems is loaded below, not the order of
    // the buttons.
    SpBValider.SetImageIndex(1);
    SpBRefresh.SetImageIndex(0);
    SpBDelete.SetImageIndex(2);
    // After a first failure the remaining pictures are not loaded, and the buttons keep their
    // captions without images.
    bool loaded = true;
    for (const std::int64_t item : kImageItems) {
        TBimapGIF picture;
        loaded = loaded && picture.LoadFromStore(item, kImageSide, kImageSide)
            && picture.AddToImageList(&ImageListToolBar) >= 0;
    }
    // A list with a picture missing would put the others on the wrong buttons.
    if (loaded)
        for (TSpeedButton* button : { &SpBValider, &SpBRefresh, &SpBDelete }) button->SetImages(&ImageListToolBar);
    SpBRefresh.SetGroupIndex(1);
    SpBRefresh.SetAllowAllUp(true);
    SpBValider.OnClick = [this] { SpBValiderClick(); };
    SpBRefresh.OnClick = [this] { SpBRefreshClick(); };
    SpBDelete.OnClick = [this] { SpBDeleteClick(); };
}

// Null if the bar's owner is some other form, so the callers test it.
TWActiveNodExplore* TParamToolBarForm::Explore() const { return dynamic_cast<TWActiveNodExplore*>(OwnerForm()); }

void TParamToolBarForm::Step(TFormStep kind)
{
    TWActiveForm::Step(kind);
    if (kind == TFormStep::Build) {
        if (TWActiveNodExplore* owner = Explore()) SpBRefresh.SetDown(!owner->EditMode());
    } else if (kind == TFormStep::Free) {
        if (TWActiveNodExplore* owner = Explore()) owner->RequestFlush(true);
    }
}

void TParamToolBarForm::Translate()
{
    TWActiveForm::Translate();
    SpBValider.SetCaption(IntlText(kTextValidate));
    SpBValider.SetHint(IntlText(kTextValidate));
    SpBDelete.SetCaption(IntlText(kTextDelete));
    SpBDelete.SetHint(IntlText(kTextDelete));
    SpBRefresh.SetCaption(IntlText(kTextRefresh));
    SpBRefresh.SetHint(IntlText(kTextRefresh));
}

// The flags are bits: 2 for Refresh, 4 for Validate, 8 for Delete. 30 contains the three of them;
// 22 is 16 + 4 + 2 and leaves Delete disabled.
void TParamToolBarForm::SetButtons(std::uint8_t flags)
{
    m_flags = flags;
    EnableButtons(true);
}

// A button needs both the form's consent and its own bit, so activating the form does not bring
// back a button its kind leaves out.
void TParamToolBarForm::EnableButtons(bool enabled)
{
    SpBValider.SetEnabled(enabled && (m_flags & 4) != 0);
    SpBDelete.SetEnabled(enabled && (m_flags & 8) != 0);
    SpBRefresh.SetEnabled(enabled && (m_flags & 2) != 0);
}

void TParamToolBarForm::SpBRefreshClick()
{
    TWActiveNodExplore* owner = Explore();
    if (owner == nullptr) return;
    owner->SetEditMode(!owner->EditMode());
    // The click has already moved the button, so its position is set again from the mode.
    SpBRefresh.SetDown(!owner->EditMode());
    // Leaving the edit mode loads the node's values over the controls.
    if (!owner->EditMode()) owner->RequestRefresh(true);
}

void TParamToolBarForm::SpBValiderClick()
{
    TWActiveNodExplore* owner = Explore();
    if (owner == nullptr) return;
    // Just a request: the checks and the writes are made when the form carries out the flush.
    owner->RequestFlush(true);
}

void TParamToolBarForm::SpBDeleteClick()
{
    // The deletion is asked of the root, which needs the node to be part of a tree.
    TWActiveNodExplore* owner = Explore();
    if (owner == nullptr || owner->Node() == nullptr || owner->Node()->Root() == nullptr) return;
    (void)owner->Node()->Root()->RequestDelete(*owner->Node(), false);
}
