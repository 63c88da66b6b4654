#pragma once

// TNodListRess: a list of chosen resources that an operator watches together on one page (their address,
// legend and state) in an order the operator sets. The list holds each member through a subscription:
// subscribing appends it (once), the end of the subscription (the member goes or stops) removes it. Its
// ItemList property is the members' root paths, each followed by CR; a written ItemList replaces the
// members at the list's next start, and a path that no longer resolves is skipped then.
//
// The page: 0 the frameset ("Resources Status": the list beside its menu), 1 the menu (the resource tree
// from which resources are dragged), 2 the list (a drop zone and the table THMLGridListRess). The members
// change (a drop adds, the row buttons move up, down and remove) only for a POST of the page's own form by
// a user who may write the list.
//
// Owns its member list (pointers, not owners) and the pending copy of a written ItemList.

#include "resources/RessToolJrnl.h"
#include "tree/Nod.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TBuffer;

namespace TListRessProp {
inline constexpr std::int32_t Title = 1;
inline constexpr std::int32_t ItemList = 2;
} // namespace TListRessProp

// Pages of the list node.
namespace TListRessPage {
inline constexpr std::int32_t Frames = 0;
inline constexpr std::int32_t Menu = 1;
inline constexpr std::int32_t List = 2;
inline constexpr std::int32_t Up = 3;
inline constexpr std::int32_t Down = 4;
} // namespace TListRessPage

// Posted commands of the list's rows, with the member's root path as value.
namespace TListRessOp {
inline constexpr std::int32_t Up = 1;
inline constexpr std::int32_t Down = 2;
inline constexpr std::int32_t Kill = 3;
} // namespace TListRessOp

class TNodListRess : public TNodMajor, private TNodSubscriber {
public:
    DORVAN_NOD_CLASS_PROPS(TNodListRess);
    ~TNodListRess() override;

    const std::vector<TNod*>& Members() const { return m_members; }
    // Subscribes to the node (which appends it unless present); false when the node refuses (stopped).
    [[nodiscard]] bool AddMember(TNod* node);
    void RemoveMember(TNod* node);
    // One place up (-1) or down (+1); false at the ends or for a node that is no member.
    [[nodiscard]] bool MoveMember(TNod* node, int direction);
    // The members' root paths, each followed by CR.
    std::string ItemListText() const;
    const std::string& Title() const { return m_title; }

    void StateChanged(TNodCommand kind) override;
    std::string GetCaption() const override;
    void WriteHTMLPage(THTMLPage& html) override;

private:
    void NodNotify(TNod& node, TNodReason reason) override;
    void ReleaseAll();
    void ResolvePending();
    [[nodiscard]] bool GetItemList(QodValue& value);
    [[nodiscard]] bool SetItemList(const QodValue& value);
    void WriteFramesPage(THTMLPage& html);
    void WriteMenuPage(THTMLPage& html);
    void WriteListPage(THTMLPage& html);

    std::string m_title;
    std::vector<TNod*> m_members;
    std::unique_ptr<TBuffer> m_pending;
};

// The list's table: every member in list order, a row for each resource whose root path passes the site
// filter of the request.
class THMLGridListRess : public THTMLGridSiteAttached {
public:
    THMLGridListRess(TNodListRess& list, bool editable);

    void LoadRows() override;
    void RenderRow(void* row, std::size_t index) override;

private:
    TNodListRess& m_list;
    bool m_editable;
};

void RegisterRessListClasses(TNodClassRegistry& registry);
