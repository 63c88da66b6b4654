#pragma once

// TNodRess: the base of every resource (inputs, outputs, measures, exchanged variables, modules and the
// application resources). It gives each one the same identity (title, groups, equipment, zone, class), one
// witness (an on/off state proposed by the class and integrated with appearance, disappearance and
// anti-bounce delays), one status code 0..5 that every grid and page shows, a fault and a synchro flag,
// journal events at witness transitions, and the view and command rights of web users.
//
// A resource registers with the resource folder when it starts and leaves it when it stops; while active it
// runs a cycle every 100 ms (from the kernel's third second of uptime on): its function blocks, the class's
// own Process, then the witness integration. An inactive resource (disabled, or its equipment out of
// service) leaves the run list and costs nothing.
//
// A resource at rest sleeps: when a cycle changed nothing, no function block hangs below it, its witness
// waits for no delay and its class says that its Process would do nothing more until something it reads
// changes (ProcessSettled), it keeps its place in the run list without a deadline. Whatever can change what
// it reads wakes it: a change of any of its properties or of its own value (its input's value pushed by a
// link or written, a setting written from a page, a script, the console or a peer, an acknowledgement, a
// fault), its activity, its input's link turning to a source read on demand, one of its inputs going, a
// block started or moved into FNCT. The first cycle after a sleep counts the delays as the skipped cycles
// would have left them (from now), so a station of resources at rest costs no cycle at all.
//
// Owns its property children (through the tree) and nothing else; the folder, the journal, the zone and the
// equipment folder are looked up when needed and may be missing: the resource then runs on (no event, zone in
// service, equipment -1).

#include "tree/Nod.h"
#include "tree/Nod_AttribSet.h"
#include "tree/Nod_Variable.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class THTMLRequest;
class TNodAttribZone;
class TNodSprite;
class TNodUser;

// Store texts of the resources.
namespace TRessText {
inline constexpr std::int32_t Caption = 1610001; // "Resources"
inline constexpr std::int32_t Enabled = 1610065; // "Enabled"
inline constexpr std::int32_t Status0 = 1610129; // "Inactive alarm" .. "Ressource fault", 0 to 5
inline constexpr std::int32_t Status1 = 1610225;
inline constexpr std::int32_t Status2 = 1610305;
inline constexpr std::int32_t Status3 = 1610433;
inline constexpr std::int32_t Status4 = 1610577;
inline constexpr std::int32_t Status5 = 1610705;
inline constexpr std::int32_t JrnlNo = 1610817; // the journal modes' choices
inline constexpr std::int32_t JrnlApparition = 1610865;
inline constexpr std::int32_t JrnlApparitionDiff = 1610945;
inline constexpr std::int32_t JrnlBoth = 1611105;
inline constexpr std::int32_t JrnlBothDiffApparition = 1611249;
inline constexpr std::int32_t JrnlBothDiff = 1611521;
inline constexpr std::int32_t JrnlWithoutDiff = 1611745;
inline constexpr std::int32_t JrnlWithDiff = 1611857;
inline constexpr std::int32_t ZoneAlways = 1611953; // the journal's zone conditions
inline constexpr std::int32_t ZoneInService = 1612017;
inline constexpr std::int32_t ZoneOutOfService = 1612193;
inline constexpr std::int32_t NoGraphic = 1612385; // "No graphic for this resource"
inline constexpr std::int32_t FolderCaption = 1612545; // "Resource folder"
inline constexpr std::int32_t MenuStatus = 1612657; // "Status"
inline constexpr std::int32_t DigitalCaption = 1612721; // "Logical Variable"
inline constexpr std::int32_t AnalogCaption = 1612833; // "Analogue Variable"
inline constexpr std::int32_t StringCaption = 1612945; // "String Variable"
inline constexpr std::int32_t FamilyVariable = 1613041; // "Variable"
inline constexpr std::int32_t ManualSuffix = 1613105; // "(Manual)", no blank before it but in French
inline constexpr std::int32_t MaxThresholdAlarm = 1613185;
inline constexpr std::int32_t MinThresholdAlarm = 1613313;
inline constexpr std::int32_t Automatic = 1613441;
inline constexpr std::int32_t DigitalWitness = 1613521; // When ("Value" =True)
inline constexpr std::int32_t AnalogWitness = 1613649; // When "Value" gets out of bounds
inline constexpr std::int32_t StringWitness = 1613841; // When "Output" <> empty
inline constexpr std::int32_t DIYCaption = 1613985; // "D.I.Y."
inline constexpr std::int32_t FamilyProcess = 1614017; // "Processus"
inline constexpr std::int32_t DIYWitness = 1614081; // When "InWitness" = True
inline constexpr std::int32_t NewResource = 1614241; // "New resource"
inline constexpr std::int32_t Acknowledge = 1614401; // "Acknowledge"
} // namespace TRessText

// Property IDs of every resource.
namespace TRessProp {
inline constexpr std::int32_t View = 1;
inline constexpr std::int32_t FNCT = 2;
inline constexpr std::int32_t Title = 3;
inline constexpr std::int32_t Group = 4;
inline constexpr std::int32_t Equipment = 5;
inline constexpr std::int32_t Zone = 6;
inline constexpr std::int32_t Class = 7;
inline constexpr std::int32_t Jrnl = 8;
inline constexpr std::int32_t JrnlZone = 9;
inline constexpr std::int32_t Witness = 10;
inline constexpr std::int32_t WUpDelay = 11;
inline constexpr std::int32_t WDownDelay = 12;
inline constexpr std::int32_t WInterfDelay = 13;
inline constexpr std::int32_t WAck = 14;
inline constexpr std::int32_t WAlarm = 15;
inline constexpr std::int32_t WGroup = 16;
inline constexpr std::int32_t WZone = 17;
inline constexpr std::int32_t WEquipment = 18;
inline constexpr std::int32_t WHZone = 19;
inline constexpr std::int32_t StatusID = 20;
inline constexpr std::int32_t Fault = 21;
inline constexpr std::int32_t Synchro = 22;
inline constexpr std::int32_t Info = 23;
inline constexpr std::int32_t SpriteEnabled = 24;
inline constexpr std::int32_t Sprite = 25;
inline constexpr std::int32_t QNVarLabel = 26;
} // namespace TRessProp

// The attribute byte of the resources' saved properties: persistent, made by the parent, major, readable,
// writable.
inline constexpr std::uint8_t kRessPropSaved = 0xB7;

// Class options (TNodRess::ClassOptions), set by a class in its constructor, before its properties exist.
namespace TRessOption {
inline constexpr std::uint16_t CaptionReadOnly = 0x0002;
inline constexpr std::uint16_t NoFaultFrame = 0x0004; // the display value is never framed by "##"
inline constexpr std::uint16_t NoWitness = 0x0008; // properties 10-19 are not made, no witness in the cycle
inline constexpr std::uint16_t NoWitnessEvent = 0x0010; // witness transitions post no event
inline constexpr std::uint16_t NoJournal = 0x0020; // no journal at all
inline constexpr std::uint16_t PulseJournal = 0x0040; // only appearances, as pulse events
inline constexpr std::uint16_t NoDelays = 0x0080; // properties 11-13 are not made
inline constexpr std::uint16_t NoWitnessProcessing = 0x0100;
inline constexpr std::uint16_t CompactRows = 0x0200; // rows of its own in the compact page (WriteCompactRows)
inline constexpr std::uint16_t CompactCommands = 0x0400;
} // namespace TRessOption

// Status codes (StatusID).
enum class TRessStatus : std::uint8_t {
    Resting = 0, // witness off, acknowledged
    Appeared = 1, // witness on, not acknowledged
    Acknowledged = 2, // witness on, acknowledged
    Disappeared = 3, // witness off, not acknowledged
    Inactive = 4, // disabled, or its equipment out of service
    Fault = 5,
};

// Journal event kinds a resource posts.
namespace TRessEventKind {
inline constexpr std::uint8_t Pulse = 1;
inline constexpr std::uint8_t Appearance = 2;
inline constexpr std::uint8_t Disappearance = 3;
inline constexpr std::uint8_t System = 4;
} // namespace TRessEventKind

// What a resource hands the journal: the fields of an event record it knows, in the record's order.
struct TRessEvent {
    std::uint32_t dateOrg = 0; // local seconds since 2000
    std::string site; // 63
    std::string caption; // 63
    std::string state; // 255
    std::uint8_t kind = 0;
    TAttribSet groups {};
    std::int16_t equipment = -1;
    std::string zonePath; // 127
    std::int16_t eventClass = 0;
    bool diffuse = false;
    std::string toDo; // one character of state
};

// The 32-byte palette record of a resource class.
struct TRessCatalogEntry {
    std::int32_t image = 1609476;
    std::int32_t icon = 0;
    std::int16_t width = 20;
    std::int16_t height = 20;
    std::int32_t caption = 0;
    std::int32_t code = 0;
    std::int32_t family = 0;
};

// Property IDs of a resource's Info child.
namespace TRessInfoProp {
inline constexpr std::int32_t URLInfo = 1;
inline constexpr std::int32_t Note = 2;
inline constexpr std::int32_t Descriptor = 3;
inline constexpr std::int32_t Syn = 4;
} // namespace TRessInfoProp

// Notes and links of a resource (its child 23 "Info"): a link toward the site, operating notes, a
// descriptive text and a link toward a synoptic page. Readable from user level 1.
class TNodRessInfoLite : public TNodFolder {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessInfoLite);
    std::uint8_t ReadLevel() const override { return 1; }
    // The light information page of the resource (status, notes, parameters), for users who may view it
    // (Ress_Page.cpp).
    void WriteHTMLPage(THTMLPage& html) override;
};

// What a resource's cycle evaluates among the direct children of its FNCT folder: the function blocks, whose
// library sits above this one, derive from it so that the cycle calls them without knowing their classes.
//
// A cycle over thousands of blocks finds each of them and the inputs they read cold, one miss after the other
// (the block, then its inputs one by one). So the resource keeps its blocks in evaluation order with the memory
// each evaluation reads (HotSpans), made again whenever the tree's structure moves, and asks for a block's
// memory a few blocks before it evaluates it: the fetches overlap each other and the evaluations.
struct TRessHotSpan {
    const void* at = nullptr;
    std::uint32_t bytes = 0;
};
class TNodRessBlock : public TNodMajor {
public:
    DORVAN_NOD_CLASS(TNodRessBlock);
    // Computes the block's outputs from its inputs and parameters.
    virtual void Evaluate() = 0;
    // Adds the memory an evaluation of the block reads (a hint: asked for ahead, never read through); the
    // block's head in the base.
    virtual void HotSpans(std::vector<TRessHotSpan>& spans) { spans.push_back({ this, sizeof(TNodMajor) }); }
    // A block that keeps a history file says so with the file's size (the statistics page adds them up).
    [[nodiscard]] virtual bool HistoryFileSize(std::uint64_t& bytes)
    {
        bytes = 0;
        return false;
    }
    // A block that starts, or is moved in, tells the resource whose FNCT folder holds it, so that the
    // resource's cycle looks into that folder only while it may hold blocks (and a sleeping resource wakes).
    void StateChanged(TNodCommand kind) override;
    void MovedIn() override;

private:
    void TellResource();
};

// A resource's own input property (or its FNCT folder), found once and kept (the cycle reads it every 100 ms,
// and a search among some forty children costs more than the rest of the cycle); forgotten when the child
// goes.
template <class TInput> class TRessInputRef {
public:
    TInput* Get(TNod& owner, std::int32_t id)
    {
        if (m_input == nullptr) {
            TNod* child = owner.ChildByIdOfClass(id, TInput::StaticClass());
            m_input = child != nullptr ? static_cast<TInput*>(child) : nullptr;
        }
        return m_input;
    }
    void Forget(const TNod& child)
    {
        if (&child == m_input) m_input = nullptr;
    }

private:
    TInput* m_input = nullptr;
};

class TNodRess : public TNodVarBoolean {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRess);
    ~TNodRess() override;

    static constexpr std::int32_t kDelayMax = 31'536'000; // one year, in seconds
    static constexpr std::int32_t kCycleMs = 100;
    static constexpr std::int32_t kStartUptime = 3; // seconds of uptime before the first cycle
    static constexpr std::int32_t kDefaultImage = 1609476;

    // ---- identity and state
    [[nodiscard]] bool Enabled() const { return m_value; }
    [[nodiscard]] bool Active() const { return m_active; }
    const std::string& Title() const { return m_title; }
    std::int16_t Equipment() const { return m_equipment; }
    std::int16_t ClassNumber() const { return m_class; }
    std::int8_t JrnlMode() const { return m_jrnl; }
    std::int8_t JrnlZone() const { return m_jrnlZone; }
    [[nodiscard]] bool Witness() const { return m_witness; }
    [[nodiscard]] bool WitnessInput() const { return m_witnessInput; }
    [[nodiscard]] bool WAck() const { return m_wAck; }
    [[nodiscard]] bool WAlarm() const { return m_wAlarm; }
    [[nodiscard]] bool WGroup() const { return m_wGroup; }
    [[nodiscard]] bool WZone() const { return m_wZone; }
    [[nodiscard]] bool WEquipment() const { return m_wEquipment; }
    [[nodiscard]] bool Fault() const { return m_fault; }
    [[nodiscard]] bool Synchro() const { return m_synchro; }
    TRessStatus Status() const { return static_cast<TRessStatus>(m_status); }
    std::int16_t QNVarNumber() const { return m_qnVarLabel; }
    [[nodiscard]] bool EquipmentInService() const { return m_equipmentInService; }
    std::uint32_t LastAppearance() const { return m_lastAppearance; }
    std::uint32_t LastDisappearance() const { return m_lastDisappearance; }
    std::uint16_t ClassOptions() const { return m_classOptions; }
    [[nodiscard]] bool HasOption(std::uint16_t option) const { return (m_classOptions & option) != 0; }
    std::int32_t WitnessSourceText() const { return m_witnessSourceText; }
    // The captions of the class's extra tabs 11 and 12 (0: no such tab).
    std::int32_t ExtraTabText1() const { return m_extraTabText1; }
    std::int32_t ExtraTabText2() const { return m_extraTabText2; }

    // ---- operations
    void UpdateStatus(bool full);
    void SetEquipmentInService(bool on);
    void Acknowledge();
    void SetWitnessInput(bool state) { SetWitnessInputAt(state, 0); }
    void SetWitnessInputAt(bool state, std::uint32_t date);
    void SetFault(bool on);
    virtual void SetSynchro(bool on);
    void SetZoneAlarmInput(bool on);
    [[nodiscard]] bool IsZoneAlarm() const { return (m_zoneAlarmInput || m_witness) && m_active; }
    [[nodiscard]] bool TakeAppearedPulse();
    // Posts a witness event when the options, the mode and the zone condition allow; the new event's id, or
    // 0 when none was posted.
    std::int32_t JournalWitnessEvent(
        std::uint8_t kind, std::int8_t mode, bool always, std::uint32_t date, std::string_view text);
    // Posts an explicit event whatever the mode; false when none was made (no journal, kind 0, not running).
    [[nodiscard]] bool JournalEvent(std::uint8_t kind, std::string_view text, std::int32_t& id, bool diffuse);
    // The value text, framed "##" on a fault unless the class says not.
    std::string GetDisplayValue();
    // The groups restricted to the ones that exist; empty without a Group property.
    TAttribSet GetAttribSet();
    // The rights of a web user: level 3 sees and commands everything; below, the user's GroupView (GroupCmd,
    // and level 2 at least) must share a group with the resource. The second forms read a page's request (its
    // level, and the user of its session).
    [[nodiscard]] bool CanView(std::uint8_t level, TNodUser* user);
    [[nodiscard]] bool CanCommand(std::uint8_t level, TNodUser* user);
    [[nodiscard]] bool CanView(const THTMLRequest& request);
    [[nodiscard]] bool CanCommand(const THTMLRequest& request);
    // Inside a node-bound actor of a synoptic page: nothing drawn for a user who may not view the resource,
    // nothing changed by one who may not command it; then the value as the synoptic pages show node values.
    void WriteWebActor(TWebActorContext& actor) override;
    TNodAttribZone* GetZone();
    [[nodiscard]] bool IsZoneInService();
    std::string GetZonePath();
    // Makes the sprite (child 25 "Sprite") while SpriteEnabled is on and the class names a sprite class, and
    // frees it when SpriteEnabled goes off (its settings go with it: on again, it starts from the defaults).
    void SyncSprite();
    // The sprite, nil while there is none.
    TNodSprite* Sprite();
    // What the resource grids put in a value cell: the sprite's picture, or without a sprite the display
    // value, escaped, in bold italic.
    void WriteSpriteOrValue(THTMLPage& html);
    void RewriteClassBits();
    // Something the resource folder's status fold reads changed (status, groups, equipment, their flags).
    void FoldChanged();
    // Status image and caption from the table of twelve (statuses 0 to 3 have none without WAlarm).
    std::int32_t GetStatusImage() const;
    std::int32_t GetStatusCaption() const;
    // The display value without accents, cut or padded to 16 characters (the TRSII server's label).
    virtual std::string GetLabel16();
    std::string GetStateLine(int kind);

    // ---- what the classes override
    virtual std::string GetValueText() { return "---"; }
    virtual void Process() { }
    // Asked after a cycle that changed nothing: whether Process, run again with nothing changed, would still
    // change nothing, now or later (no timer of the class runs, and everything it reads tells its changes to
    // the resource). False in the base: a class that polls, counts time or reads a source that does not tell
    // runs every cycle.
    [[nodiscard]] virtual bool ProcessSettled() { return false; }
    // The first cycle after a sleep, before Process: the class's timers that every cycle re-arms while nothing
    // changes count from now, as the skipped cycles would have left them.
    virtual void RestartSettledTimers() { }
    [[nodiscard]] bool Asleep() const { return m_asleep; }
    virtual void OnActivationChanged() { }
    // The class of the sprite; nil while the class has none (the sprite kinds come with the synoptic pages).
    virtual const TNodClass* SpriteClass() const { return nullptr; }
    // The sprite kind's write routine, handed the live values; nothing in the base.
    virtual void WriteSpriteValue(THTMLPage& html, TNodSprite& sprite)
    {
        (void)html;
        (void)sprite;
    }
    virtual void FillCatalogEntry(TRessCatalogEntry& entry) const;
    virtual std::int32_t GetPicture() const;
    virtual std::string GetUnitText() const { return {}; }
    // The size of the popup window the grids open for the resource (its information and graph).
    virtual void GetPopupSize(int& width, int& height) const
    {
        width = 650;
        height = 325;
    }
    // The resource's graph in a popup (kind 0) or an actor; a class without one writes, for kind 0, the
    // resources' picture and "No graphic for this resource", and nothing for the other kinds.
    virtual void WriteGraph(THTMLPage& html, int kind);
    [[nodiscard]] virtual bool GetManualState(bool& manual) const
    {
        manual = false;
        return false;
    }
    // 0 none, 1 a list of choices, 2 a value; the text as the operator terminal shows it.
    virtual int GetManualChoices(std::string& text, std::size_t maxLength)
    {
        (void)maxLength;
        text.clear();
        return 0;
    }
    virtual void SetValueFromText(std::string_view /*text*/) { }
    virtual char GetStateChar() const { return m_witness ? 'A' : '.'; }
    virtual void SetFromText(int /*flag*/, std::string_view /*text*/) { }

    // ---- TNod
    void StateChanged(TNodCommand kind) override;
    // The resource folder counts the names of the registered resources to hand out free ones.
    void SetName(std::string_view name) override;
    std::string GetCaption() const override;
    std::string GetPropCaption(std::int32_t id) const override;
    void Duplicated(TNod& source) override;
    void PropChanged(TNod& node) override;
    void ChildRemoved(TNod& child) override;
    // The resource's own tabbed page (Ress_Page.cpp).
    void WriteHTMLPage(THTMLPage& html) override;

    // ---- the page's parts, for the classes to extend (Ress_Page.cpp)
    // The section of the page's current sub-page; a class writes its own sub-pages and calls this for the rest.
    virtual void ParameterPage(THTMLPage& html);
    virtual void WriteWitnessSettings(THTMLPage& html, bool editable);
    virtual void WriteJournalSettings(THTMLPage& html, bool editable);
    // A posted command of the page (19: back to the BACK target or the parent).
    virtual void OnWebCommand(THTMLPage& html, std::string_view text, int code);
    virtual void WriteToolbar(THTMLPage& html);
    // Tabs of a class's own, written after the diagram's.
    virtual void WriteExtraActions(THTMLPage& html);
    // The resource's block of the compact pages' resource tab (Ress_PPC.h's writers); nothing in the base.
    virtual void WriteCompactParams(THTMLPage& html) { (void)html; }
    // Rows of the class's own on the compact page's resource tab, for classes with the CompactRows option
    // (written in a full-width cell; PPCGridFullRow starts the next); nothing in the base.
    virtual void WriteCompactRows(THTMLPage& html) { (void)html; }
    // "INV" names a Boolean below the resource that a POST of the page inverts.
    void OnInvert(THTMLPage& html);
    std::int32_t ChildResourceCount();

protected:
    // For the classes' constructors (and their kind-1 creation): options and texts of the class.
    void SetClassOptions(std::uint16_t options) { m_classOptions = options; }
    void AddClassOptions(std::uint16_t options) { m_classOptions |= options; }
    void SetWitnessSourceText(std::int32_t text) { m_witnessSourceText = text; }
    // The captions of the class's extra tabs on the resource page (0: none).
    void SetExtraTabTexts(std::int32_t first, std::int32_t second)
    {
        m_extraTabText1 = first;
        m_extraTabText2 = second;
    }

private:
    void WriteStatusSection(THTMLPage& html);
    // The Log tab's journal table of this resource, made before the page is written (after its delete-all
    // when posted).
    void PrepareLogGrid(THTMLPage& html, bool killAll);
    void WriteDiagram(THTMLPage& html);
    void WriteConnectedTo(THTMLPage& html);
    [[nodiscard]] bool HasWitnessProps() const { return !HasOption(TRessOption::NoWitness); }
    [[nodiscard]] bool HasDelayProps() const
    {
        return !HasOption(TRessOption::NoWitness) && !HasOption(TRessOption::NoDelays);
    }
    void Cycle();
    void IntegrateWitness(std::int32_t uptime);
    // Something the cycle reads may have changed: counted, and a sleeping resource is woken.
    void Wake();
    // Leaving a sleep: the delays that every cycle re-arms while nothing changes count from now.
    void LeaveSleep();
    // The blocks that are direct children of FNCT, in child order (a block sees in the same cycle what an
    // earlier one has just written: outputs push through links at once).
    void EvaluateFunctionBlocks();
    std::int8_t StatusValue() const { return static_cast<std::int8_t>(m_status); }
    [[nodiscard]] bool LoadWitness(const QodValue& value);
    void WriteFault(const QodValue& value);
    void WriteSynchro(const QodValue& value);
    std::string QNVarLabelText() const;
    void WriteQNVarLabel(const QodValue& value);

    std::string m_title;
    std::int16_t m_equipment = -1;
    std::int16_t m_class = -1;
    std::int8_t m_jrnl = 0;
    std::int8_t m_jrnlZone = 0;
    bool m_witness = false;
    std::int32_t m_wUpDelay = 0;
    std::int32_t m_wDownDelay = 0;
    std::int32_t m_wInterfDelay = 0;
    bool m_wAck = true;
    bool m_wAlarm = false;
    bool m_wGroup = false;
    bool m_wZone = false;
    bool m_wEquipment = false;
    bool m_wHZone = false;
    std::uint8_t m_status = 0;
    bool m_fault = false;
    bool m_synchro = false;
    bool m_spriteEnabled = false;
    // In the run list without a deadline until something wakes it (see the class's comment).
    bool m_asleep = false;
    // Set by a block that starts in FNCT, cleared by a cycle that finds no block there: most resources have no
    // block, and their cycle then does not touch the folder until the tree's structure moves (a block moved in
    // from elsewhere does not start again).
    bool m_mayHaveBlocks = false;
    std::uint64_t m_noBlocksGeneration = 0; // the tree's path generation when the cycle found none
    // The blocks of FNCT in child order with their positions, and the memory they read, as the tree's path
    // generation m_planGeneration left them (valid while m_planValid): the generation moves with every child
    // linked, unlinked or moved, and before a child is freed, so the pointers hold while it stays.
    struct TPlannedBlock {
        TNodRessBlock* block = nullptr;
        std::size_t position = 0;
        std::size_t spansEnd = 0; // its spans in m_planSpans end here and begin where the previous block's end
    };
    // Asks for the memory of planned block n (prefetches).
    void FetchPlannedSpans(std::size_t n) const;
    void PlanFunctionBlocks(TNod& fnct, std::uint64_t generation);
    // Evaluates the blocks of FNCT by place from `position` on (the walk without a plan).
    void EvaluateFunctionBlocksFrom(TNod& fnct, std::size_t position, bool& found);
    // Where the walk goes on after the block evaluated at `position`: after its place now, or at `position`
    // when it left the folder.
    static std::size_t PlaceAfter(TNod& fnct, const TNod& block, std::size_t position);
    std::vector<TPlannedBlock> m_plan;
    std::vector<TRessHotSpan> m_planSpans;
    std::uint64_t m_planGeneration = 0;
    bool m_planValid = false;
    TRessInputRef<TNodFolder> m_fnct;
    friend class TNodRessBlock;
    std::int16_t m_qnVarLabel = -1;

    bool m_active = false;
    bool m_equipmentInService = true;
    bool m_zoneAlarmInput = false;
    bool m_appearedPulse = false;
    bool m_witnessInput = false;
    std::uint32_t m_witnessInputDate = 0;
    std::int32_t m_integrationDeadline = 0;
    std::int32_t m_bounceDeadline = 0;
    bool m_bounceLock = false;
    std::uint32_t m_lastAppearance = 0;
    std::uint32_t m_lastDisappearance = 0;
    std::int32_t m_extraTabText1 = 0;
    std::int32_t m_extraTabText2 = 0;
    std::int32_t m_witnessSourceText = 0;
    std::uint16_t m_classOptions = 0;
    // Moved by every change the resource is told of (PropChanged): a cycle that leaves it where it found it
    // changed nothing.
    std::uint16_t m_changes = 0;
};

// The user's group set of the property (GroupView, GroupCmd, GroupJrnl); empty without a user or the set.
TAttribSet RessUserSet(TNod* user, std::int32_t setId);

// The journal reference of a node: its URL, "?", the number, "&" and the label, cut to 127; empty without a
// node.
std::string JrnlSourceURL(const TNod* node, int number, std::string_view label);
// Splits such a reference (see the function's comment in Ress.cpp); false for an empty text.
[[nodiscard]] bool JrnlParseSourceURL(
    std::string_view text, std::string& path, std::int32_t& number, std::string& label);

class TNodClassRegistry;
void RegisterRessClasses(TNodClassRegistry& registry);
