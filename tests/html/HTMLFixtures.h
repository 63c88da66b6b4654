#pragma once

// Small fixtures of the page builder's tests: a tree with value nodes whose levels a test sets, a page
// node that runs a test's writer, and a builder made current for the test.

#include "HTMLMemorySessions.h"
#include "html/HTMLBuffer.h"
#include "html/HTMLContext.h"
#include "html/HTMLEnvironment.h"
#include "kernel/K2Context.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "tree/Nod.h"
#include "web/WebTestRequest.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

// A node holding a text value, with its own read and write levels.
class TTextNod : public TNodMajor {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TTextNod", &TNodMajor::StaticClass(), ClassInfoDefault(7, 9101),
            &MakeNod<TTextNod> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    bool GetValue(QodValue& value) override
    {
        QodSetString(value, text);
        return true;
    }
    bool SetValue(const QodValue& value) override
    {
        text = value.type == TQodType::Blob && value.blob != nullptr ? value.blob->ToString() : QodValueToText(value);
        ++writes;
        return true;
    }
    std::uint8_t ReadLevel() const override { return readLevel; }
    std::uint8_t WriteLevel() const override { return writeLevel; }

    std::string text;
    int writes = 0;
    std::uint8_t readLevel = 0;
    std::uint8_t writeLevel = 0;
};

// A folder whose page is written by the test.
class TPageNod : public TNodFolder {
public:
    static const TNodClass& StaticClass()
    {
        static const TNodClass cls { "TPageNod", &TNodFolder::StaticClass(), ClassInfoDefault(0, 9102),
            &MakeNod<TPageNod> };
        return cls;
    }
    const TNodClass& Class() const override { return StaticClass(); }
    void WriteHTMLPage(THTMLPage& html) override
    {
        if (writer) writer(html);
    }
    std::uint8_t ReadLevel() const override { return readLevel; }
    std::uint8_t WriteLevel() const override { return writeLevel; }

    std::function<void(THTMLBuffer&)> writer;
    std::uint8_t readLevel = 0;
    std::uint8_t writeLevel = 0;
};

class THTMLTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        IntlSetLanguage(kLanguageEnglish);
        HTMLEnvironment().localTimeText = [](int) { return std::string(); };
        m_buffersAtStart = TBuffer::LiveCount();
        root = TNodRoot::Create(false);
        html = std::make_unique<THTMLBuffer>();
        HTMLSetCurrent(html.get());
        html->Clear();
    }
    void TearDown() override
    {
        html.reset();
        root.reset();
        EXPECT_EQ(TBuffer::LiveCount(), m_buffersAtStart) << "a buffer leaked";
    }
    template <class T = TPageNod> T* Add(TNod& parent, std::string_view name)
    {
        return static_cast<T*>(TNod::Create(T::StaticClass(), name, parent));
    }
    // The body written since the last Clear (no page frame).
    std::string Body() const { return html->ToString(); }

    // Built first, freed last: the language, the environment and the current builder are the test's own.
    TKernelContext kernelContext;
    THTMLContext htmlContext;
    TNodRootOwner root;
    std::unique_ptr<THTMLBuffer> html;

private:
    std::size_t m_buffersAtStart = 0;
};

// A builder whose page node is an empty folder ":P", written from a clean start.
class THTMLPageTest : public THTMLTest {
protected:
    void SetUp() override
    {
        THTMLTest::SetUp();
        page = Add(*root, "P");
        html->SetPageNod(page);
        html->Clear();
    }

    TPageNod* page = nullptr;
};
