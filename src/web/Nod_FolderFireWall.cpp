#include "web/Nod_FolderFireWall.h"

#include "html/HTMLBuffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kAccessFlags = 0xB7;
constexpr int kButtonBackToParent = 19;

std::uint8_t ClampLevel(std::int32_t level)
{
    return static_cast<std::uint8_t>(std::clamp<std::int32_t>(level, 0, LevelNumber(TUserLevel::Administrator)));
}

} // namespace

const TNodClass& TNodPropAccessLevel::StaticClass()
{
    // Saved as the user kind property it is; only its write level differs.
    static const TNodClass cls { "TNodPropAccessLevel", &TNodPropUserKind::StaticClass(),
        TNodPropUserKind::StaticClass().Info(), &MakeNod<TNodPropAccessLevel> };
    return cls;
}

const TNodClass& TNodFolderFireWall::StaticClass()
{
    static const TNodClass cls { "TNodFolderFireWall", &TNodFolder::StaticClass(), ClassInfoDefault(0, 13),
        &MakeNod<TNodFolderFireWall> };
    return cls;
}

void TNodFolderFireWall::StateChanged(TNodCommand kind)
{
    TNodFolder::StateChanged(kind);
    if (kind != TNodCommand::Create) return;
    (void)AddProp(kReadAccessId, TNodPropAccessLevel::StaticClass(), kAccessFlags, 0);
    (void)AddProp(kWriteAccessId, TNodPropAccessLevel::StaticClass(), kAccessFlags, 0);
    m_readAccess = LevelNumber(TUserLevel::Administrator);
    m_writeAccess = LevelNumber(TUserLevel::Administrator);
}

std::string TNodFolderFireWall::GetPropName(std::int32_t id) const
{
    if (id == kReadAccessId) return "ReadAcces";
    if (id == kWriteAccessId) return "WriteAcces";
    return TNodFolder::GetPropName(id);
}

bool TNodFolderFireWall::GetPropValue(std::int32_t id, QodValue& value)
{
    if (id == kReadAccessId) {
        QodSetSmall(value, static_cast<std::int8_t>(m_readAccess));
        return true;
    }
    if (id == kWriteAccessId) {
        QodSetSmall(value, static_cast<std::int8_t>(m_writeAccess));
        return true;
    }
    return TNodFolder::GetPropValue(id, value);
}

bool TNodFolderFireWall::SetPropValue(std::int32_t id, const QodValue& value)
{
    std::uint8_t* field = id == kReadAccessId ? &m_readAccess : id == kWriteAccessId ? &m_writeAccess : nullptr;
    if (field == nullptr) return TNodFolder::SetPropValue(id, value);
    const std::uint8_t level = ClampLevel(QodGetLong(value));
    if (level != *field) {
        *field = level;
        ChangedById(id);
    }
    return true;
}

void TNodFolderFireWall::WriteHTMLPage()
{
    THTMLBuffer* html = HTMLCurrent();
    if (html == nullptr) return;
    const std::uint8_t userLevel = html->UserLevel();
    // Posted selects reach the level properties only for an administrator (their write level).
    const int code = html->ProcessPostedForm();
    if (code == kButtonBackToParent && Parent() != nullptr) {
        // The browser is sent on to the parent's page: written here, the parent would read this post again.
        html->WriteRedirectPage(Parent(), 0, {});
        return;
    }
    html->Clear();
    const bool administrator = userLevel >= LevelNumber(TUserLevel::Administrator);
    if (administrator) {
        html->SetEditMode(true);
        html->FormBeginHeader(IntlText(kTextAuthorization), GetIcon(),
            HeaderButtons({ THTMLButton::Validate, THTMLButton::Cancel }), html->PageMode(), this);
        html->FormTableBeginDefault();
        html->WriteChildSelectRow(
            IntlText(kTextAccessRead), kReadAccessId, 0, UserLevelOptions(m_readAccess, 0, userLevel));
        html->WriteChildSelectRow(
            IntlText(kTextAccessWrite), kWriteAccessId, 0, UserLevelOptions(m_writeAccess, 0, userLevel));
        html->TableEnd();
        html->FieldsetBegin(GetName(), GetIcon());
    } else {
        html->FormBeginHeader(GetName(), GetIcon(), HeaderButtons({}), html->PageMode(), this);
    }
    for (TNod* child = FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (child->IsOfClass(TNodPropUserKind::StaticClass()) || userLevel < child->ReadLevel()) continue;
        html->WriteNodLink(child, 0, 0, child->GetIcon(), {}, child->GetName(), {});
        html->Tag("<br>");
    }
    if (administrator) html->FieldsetEnd();
}
