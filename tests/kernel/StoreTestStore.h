#pragma once

#include "kernel/BDRess.h"
#include "store/StoreBuild.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A small resource store built in the test with the generator's own layout code, installed for the life of
// the object; the store built into the program comes back afterwards.
class TTestStore {
public:
    TTestStore(const std::vector<TStoreTextLine>& texts, const std::vector<TStoreItem>& items = {},
        const std::vector<TStoreImageLine>& images = {})
    {
        std::string error;
        EXPECT_TRUE(LayoutTextArea(texts, m_texts, error)) << error;
        EXPECT_TRUE(LayoutBinaryArea(items, m_items, error)) << error;
        EXPECT_TRUE(LayoutImageTable(images, items, m_images, error)) << error;
        Install(static_cast<std::uint32_t>(m_items.size()));
    }
    ~TTestStore() { StoreSetDescriptor(StoreBuiltIn()); }
    TTestStore(const TTestStore&) = delete;
    TTestStore& operator=(const TTestStore&) = delete;

    // Installs the store again, claiming a binary area of the given size (shorter than the bytes laid out, to
    // make an item run past the end of its area).
    void Install(std::uint32_t binarySize)
    {
        StoreSetDescriptor({ Bytes(m_texts), static_cast<std::uint32_t>(m_texts.size()), Bytes(m_items), binarySize,
            m_images.empty() ? nullptr : Bytes(m_images), kStoreImageCount });
    }
    const std::string& TextArea() const { return m_texts; }
    const std::string& BinaryArea() const { return m_items; }

private:
    static const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }
    std::string m_texts, m_items, m_images;
};
