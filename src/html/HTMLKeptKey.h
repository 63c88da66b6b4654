#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

// The bytes of a page's own key, for the pages the web server answers from kept bytes (web/WEB_KeptPages.h,
// THTMLBuffer::AnswerKeptPage): each value written whole (numbers bit for bit, texts with their length), so
// that two different lists of values never give the same text.
class TKeptKeyText {
public:
    TKeptKeyText() = default;
    // A key written into the room of an earlier one (emptied first): a caller that keeps the room between
    // requests writes its keys without taking memory from the heap.
    explicit TKeptKeyText(std::string room)
        : m_bytes(std::move(room))
    {
        m_bytes.clear();
    }
    TKeptKeyText& Add(double value)
    {
        AddRaw(&value, sizeof value);
        return *this;
    }
    TKeptKeyText& Add(std::int64_t value)
    {
        AddRaw(&value, sizeof value);
        return *this;
    }
    TKeptKeyText& Add(bool value) { return Add(std::int64_t { value ? 1 : 0 }); }
    TKeptKeyText& Add(const void* node)
    {
        return Add(static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(node)));
    }
    TKeptKeyText& Add(std::string_view text)
    {
        (void)Add(static_cast<std::int64_t>(text.size()));
        m_bytes.append(text);
        return *this;
    }
    TKeptKeyText& Add(const char* text) = delete; // say std::string_view: a pointer would be keyed as a node
    const std::string& Bytes() const { return m_bytes; }
    // The bytes, taken out (the key is then empty).
    std::string TakeBytes() { return std::move(m_bytes); }

private:
    void AddRaw(const void* value, std::size_t size) { m_bytes.append(static_cast<const char*>(value), size); }
    std::string m_bytes;
};
