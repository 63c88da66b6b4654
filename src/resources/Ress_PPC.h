#pragma once

// The compact pages of small screens (Pocket PC browsers and the like): one page with three tabs, "Log" (the
// recent journal), "Status" (the resources of a chosen set) and "Ressource" (one resource with its state,
// parameters, attributes and own journal), written by TNodPPC, the web user-interface root's child 3 "PPC",
// which the sessions folder keeps as the start page of sessions in compact mode. Also the small writers with
// which resources write their compact parameter block, and the lists of the page.
//
// Safety: the page's lists show only what the session's user may see (the user's view groups for the
// resources, the journal groups for the events; nothing without a user); values are changed only by a POST of
// the page's form, where the page builder checks the user's level against each node's write level. Texts of
// the tree are escaped, in the page and in the alert of a cut text.

#include "html/HTMLControl.h"
#include "tree/Nod_AttribSet.h"
#include "tree/Nod_Variable.h"

#include <cstdint>
#include <string>
#include <string_view>

class TJrnlEvent;
class TNodJrnl;
class TNodRess;
class TNodSet;

class TNodPPC : public TNodVarBoolean {
public:
    DORVAN_NOD_CLASS(TNodPPC);
    void StateChanged(TNodCommand kind) override;
    void WriteHTMLPage(THTMLPage& html) override;
    // A visitor without a session is asked to log in first.
    std::uint8_t ReadLevel() const override { return 1; }

    // The tabs, the posted commands and the session values of the page.
    static constexpr std::int32_t kTabLog = 0;
    static constexpr std::int32_t kTabStatus = 1;
    static constexpr std::int32_t kTabRessource = 2;
    static constexpr int kCommandSet = 25;
    static constexpr int kCommandPeriod = 26;
    static constexpr std::string_view kSetSession = "PPCSetPath";
    static constexpr std::string_view kPeriodSession = "PPCKindJrnl";
};

// Makes TNodPPC the class of the compact pages that the web user-interface root creates (the root lives below
// the resources and knows the class only through this).
void InstallCompactPages();

// ---- the lists
class THTMLGridPPC : public THTMLGridAbstract {
public:
    using THTMLGridAbstract::THTMLGridAbstract;
    void RenderHeader() override; // "<table cellspacing="0px" class="Grid">"
    void RenderRows() override; // the rows, RowLimit at most when set
    void RenderFooter() override; // "</table>"
    virtual void WriteRow(void* row);
    std::size_t rowLimit = 0;
};

class THTMLGridPPCEtat : public THTMLGridPPC {
public:
    THTMLGridPPCEtat(TNod* page, TNodSet* set);
    // The set's members that are active resources meeting the user's view groups.
    void Prepare() override;
    void WriteRow(void* row) override;

private:
    TNodSet* m_set;
};

class THTMLGridPPCJrnl : public THTMLGridPPC {
public:
    THTMLGridPPCJrnl(
        TNod* page, TNodJrnl* journal, std::uint32_t fromTime, bool ongoingOnly, std::size_t limit, TNodRess* resource);
    // The events from FromTime on, of kinds 1 to 4, meeting the user's journal groups, of the resource when one
    // is set, only the still-active appearances when ongoing only; newest first. The number found (counted
    // up to `countLimit`) is Found().
    void Prepare() override;
    void WriteRow(void* row) override;
    std::size_t Found() const { return m_found; }
    std::size_t countLimit = 300;

private:
    TNodJrnl* m_journal;
    std::uint32_t m_fromTime;
    bool m_ongoingOnly;
    TNodRess* m_resource;
    std::size_t m_found = 0;
};

// ---- the writers of the compact parameter blocks
// One tab: label, the compact page, the resource it carries (nil none), its number.
void PPCTabStrip(THTMLPage& html, std::string_view label, TNod& page, TNod* item, std::int32_t tab);
// The automatic or forced mode of a resource (clamped to 0..2): a select in edit mode, else its text.
void PPCAutoManualSelect3(
    THTMLPage& html, TNod* mode, std::string_view forced2, std::string_view forced1, std::int32_t labelNumber);
void PPCAutoManualSelect(THTMLPage& html, TNod* mode, TNod* value, std::int32_t labelNumber);
void PPCLabelValueIntl(THTMLPage& html, TNod* node, std::int32_t labelNumber, bool editable, std::int32_t size);
void PPCLabelValue(THTMLPage& html, TNod* node, std::string_view label, bool editable, std::int32_t size);
void PPCValueEdit(THTMLPage& html, TNod* node, bool editable, std::int32_t size);
void PPCGridFullRow(THTMLPage& html);
// The text as it is when shorter than the width (less the prefix's length and 3 when a prefix is given),
// else its first width - 3 characters and "..." in a link whose click shows the whole text.
void PPCCutText(THTMLPage& html, std::string_view text, std::string_view prefix, std::size_t width);
