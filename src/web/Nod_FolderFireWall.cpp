/*
 * Keeps a read and a write user level on a folder and offers them both as node properties and on
 * the folder's web page. The two properties share one getter and one setter, which pick the field
 * from the property id, so a written value is clamped in one place and announced only when it
 * changes. The page lets the posted form act first and then either redirects to the parent or
 * draws itself from the levels as they now stand.
 */
#include "web/Nod_FolderFireWall.h"

#include "html/HTMLBuffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "tree/NodPropTable.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kAccessFlags = 0xB7;
constexpr int kButtonBackToParent = 19;

// Clamping happens in 32 bits, before the narrowing: 258 becomes 4, where a plain cast to eight
// bits would have made it 2, and -1 becomes 0.
std::uint8_t ClampLevel(std::int32_t level)
{
    return static_cast<std::uint8_t>(std::clamp<std::int32_t>(level, 0, LevelNumber(TUserLevel::Administrator)));
}

} // namespace

// Saved as the user kind property it is; only its write level differs.
DORVAN_NOD_CLASS_DEF(TNodPropAccessLevel, TNodPropUserKind, TNodPropUserKind::StaticClass().Info())

constinit const TNodPropDecl TNodFolderFireWall::kProps[] = {
    NodProp(kReadAccessId, "ReadAcces", TNodPropAccessLevel::StaticClass, kAccessFlags)
        .Get<&TNodFolderFireWall::ReadLevelProp>()
        .Set<&TNodFolderFireWall::WriteLevelProp>(),
    NodProp(kWriteAccessId, "WriteAcces", TNodPropAccessLevel::StaticClass, kAccessFlags)
        .Get<&TNodFolderFireWall::ReadLevelProp>()
        .Set<&TNodFolderFireWall::WriteLevelProp>(),
};
DORVAN_NOD_CLASS_DEF(TNodFolderFireWall, TNodFolder, ClassInfoDefault(0, 13))

void TNodFolderFireWall::StateChanged(TNodCommand kind)
{
    TNodFolder::StateChanged(kind);
    // Other commands leave the levels alone, so a folder keeps what was set on it after its
    // creation.
    if (kind != TNodCommand::Create) return;
    m_readAccess = LevelNumber(TUserLevel::Administrator);
    m_writeAccess = LevelNumber(TUserLevel::Administrator);
}

// Any other id gives null, which both accessors turn into false. The pointer aims into this node
// and must not outlive it.
std::uint8_t* TNodFolderFireWall::LevelField(std::int32_t id)
{
    return id == kReadAccessId ? &m_readAccess : id == kWriteAccessId ? &m_writeAccess : nullptr;
}

bool TNodFolderFireWall::ReadLevelProp(std::int32_t id, QodValue& value)
{
    const std::uint8_t* field = LevelField(id);
    if (field == nullptr) return false;
    QodSetSmall(value, static_cast<std::int8_t>(*field));
    return true;
}

bool TNodFolderFireWall::WriteLevelProp(std::int32_t id, const QodValue& value)
{
    std::uint8_t* field = LevelField(id);
    if (field == nullptr) return false;
    const std::uint8_t level = ClampLevel(QodGetLong(value));
    // A value that ends up equal, such as 9 clamped to 4 on a folder already at 4, still returns
    // true but announces no change.
    if (level != *field) {
        *field = level;
        ChangedById(id);
    }
    return true;
}

void TNodFolderFireWall::WriteHTMLPage(THTMLPage& html)
{
    const std::uint8_t userLevel = html.UserLevel();
    // Posted selects reach the level properties only for an administrator (their write level).
    const int code = html.ProcessPostedForm();
    if (code == kButtonBackToParent && Parent() != nullptr) {
        // The browser is sent on to the parent's page: written here, the parent would read this post again.
        html.WriteRedirectPage(Parent(), 0, {});
        return;
    }
    html.Clear();
    const bool administrator = userLevel >= LevelNumber(TUserLevel::Administrator);
    if (administrator) {
        html.SetEditMode(true);
        html.FormBeginHeader(IntlText(kTextAuthorization), GetIcon(),
            HeaderButtons({ THTMLButton::Validate, THTMLButton::Cancel }), html.PageMode(), this);
        html.FormTableBeginDefault();
        html.WriteChildSelectRow(
            IntlText(kTextAccessRead), kReadAccessId, 0, UserLevelOptions(m_readAccess, 0, userLevel));
        html.WriteChildSelectRow(
            IntlText(kTextAccessWrite), kWriteAccessId, 0, UserLevelOptions(m_writeAccess, 0, userLevel));
        html.TableEnd();
        html.FieldsetBegin(GetName(), GetIcon());
    } else {
        html.FormBeginHeader(GetName(), GetIcon(), HeaderButtons({}), html.PageMode(), this);
    }
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling()) {
        // The folder's own level properties are children too and would otherwise appear as links.
        // A user of level 2 sees a child that asks for 2, but not one that asks for 3.
        if (child->IsOfClass(TNodPropUserKind::StaticClass()) || userLevel < child->ReadLevel()) continue;
        html.WriteNodLink(child, 0, 0, child->GetIcon(), {}, child->GetName(), {});
        html.Tag("<br>");
    }
    if (administrator) html.FieldsetEnd();
}
