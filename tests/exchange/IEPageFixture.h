#pragma once

// The pages of the import/export variables through the web server's own dispatch (resources/RessPageFixture.h):
// the test tree's resources are written from level 4, so an installer (level 3) sees every tab of a variable
// and is one level below the write level. A table names, for each tab of a class, a text the tab shows and
// the fields it edits; CheckTabs opens each tab, posts its fields as the installer (nothing may change) and
// as the administrator (each field reads back), and opens the tab again.

#include "exchange/Ress_IE.h"
#include "html/HTMLText.h"
#include "resources/RessPageFixture.h"
#include "resources/Ress_Page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

struct TIEField {
    std::string path; // below the variable, by names ("TrueStr", "Address.Address")
    std::string posted;
    std::string readBack; // the value text the node gives back afterwards
};

struct TIETab {
    std::int32_t tab = 0;
    std::string shows; // a text of the tab (a caption, a heading, a row's label)
    std::vector<TIEField> fields;
};

class TIEPageTest : public TRessPageTest {
protected:
    void SetUp() override
    {
        TRessPageTest::SetUp();
        RegisterIEClasses(registry);
        installer = MakeUser("Inst1", TUserLevel::Installer);
    }
    // The page holds the text, or the text with its blanks written as the page writes them.
    static bool Has(const std::string& page, std::string_view text)
    {
        std::string escaped;
        for (char c : text) escaped += c == ' ' ? std::string("&nbsp;") : std::string(1, c);
        return page.find(text) != std::string::npos || page.find(escaped) != std::string::npos;
    }
    static TNod* Field(TNod& variable, std::string_view path)
    {
        TNod* node = &variable;
        std::size_t from = 0;
        while (node != nullptr && from <= path.size()) {
            const std::size_t dot = path.find('.', from);
            node = node->ChildByName(
                path.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from));
            if (dot == std::string_view::npos) break;
            from = dot + 1;
        }
        EXPECT_NE(node, nullptr) << path;
        return node;
    }
    static std::string Body(TNod& variable, const std::vector<TIEField>& fields)
    {
        std::string body;
        for (const TIEField& field : fields) {
            TNod* node = Field(variable, field.path);
            if (node == nullptr) continue;
            if (!body.empty()) body += "&";
            body += UrlSpaceCode(node->GetRootPath()) + "=" + UrlSpaceCode(field.posted);
        }
        return body;
    }
    void CheckTabs(TNodRess& variable, const std::vector<TIETab>& tabs)
    {
        const std::uint32_t adminSession = Session(admin);
        const std::uint32_t installerSession = Session(installer);
        for (const TIETab& tab : tabs) {
            SCOPED_TRACE("tab " + std::to_string(tab.tab));
            std::string page = Page(adminSession, variable, tab.tab);
            EXPECT_TRUE(Has(page, tab.shows)) << page;
            const std::vector<std::string> names = Values(page, "name");
            std::vector<std::string> before;
            for (const TIEField& field : tab.fields) {
                TNod* node = Field(variable, field.path);
                if (node == nullptr) continue;
                EXPECT_NE(std::find(names.begin(), names.end(), node->GetRootPath()), names.end())
                    << "no field for " << field.path << page;
                before.push_back(node->GetValueText());
            }
            if (tab.fields.empty()) continue;
            const std::string body = Body(variable, tab.fields);
            (void)Page(installerSession, variable, tab.tab, {}, body);
            for (std::size_t i = 0; i < tab.fields.size(); ++i) {
                TNod* node = Field(variable, tab.fields[i].path);
                if (node != nullptr) {
                    EXPECT_EQ(node->GetValueText(), before[i])
                        << tab.fields[i].path << " changed below the write level";
                }
            }
            (void)Page(adminSession, variable, tab.tab, {}, body);
            for (const TIEField& field : tab.fields) {
                TNod* node = Field(variable, field.path);
                if (node != nullptr) {
                    EXPECT_EQ(node->GetValueText(), field.readBack) << field.path;
                }
            }
            page = Page(adminSession, variable, tab.tab);
            for (const TIEField& field : tab.fields)
                EXPECT_TRUE(Has(page, field.readBack)) << field.path << " not shown back" << page;
        }
    }

    TNodUser* installer = nullptr;
};
