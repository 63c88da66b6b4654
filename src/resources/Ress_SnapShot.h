#pragma once

// Photo snapshots (class code 649): a resource that receives JPEG pictures, for instance from a camera, into
// its property "SnapShot~jpg" (TNodSnapShot), and keeps a bounded history of them as pictures of the web
// file store, children of that property named "Shot_" + the reception time (YYYYMMDDHHMMSS). A picture is
// kept when Trigger rises, or on arrival while Record is true; the oldest go beyond MaxCount; Clear empties
// the history; each kept picture pulses the witness for two seconds.
//
// What arrives is checked before it replaces the picture received last: at most the web store's upload size
// (2 MB), and a whole JPEG (the web store's picture walk); anything else is refused with its reason and the
// previous picture stays. Two pictures kept within one second get two files (the later one takes the next
// free second in its name), never one file holding both byte streams. Kept pictures count against the web
// store's quota; a picture that does not fit is not kept, and the resource says so.
//
// The receiving property serves browsers: a frameset with the current picture and a column of thumbnails
// (sub-pages 0 to 2), the received picture and the kept ones as raw JPEG answers (3 and 4), and it takes a
// picture posted as a multipart upload (sub-page 5, a POST of a user of its write level who may command the
// resource: "curl -F shot=@photo.jpg").
//
// Owns its property children (the receiving property owns the received picture and the kept ones).

#include "kernel/K2Time.h"
#include "resources/Ress.h"
#include "tree/Nod_PropIO.h"
#include "tree/Nod_Property.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

class TBuffer;
class TNodWEBFileImg;

namespace TRessSnapShotProp {
inline constexpr std::int32_t SnapShot = 27;
inline constexpr std::int32_t Trigger = 28;
inline constexpr std::int32_t Record = 29;
inline constexpr std::int32_t Clear = 30;
inline constexpr std::int32_t Count = 31;
inline constexpr std::int32_t MaxCount = 32;
} // namespace TRessSnapShotProp

// Whether bytes may be taken as a received picture: within the web store's upload size (2 MB) and a whole
// JPEG; the reason otherwise.
[[nodiscard]] bool SnapShotPictureAcceptable(std::span<const std::uint8_t> bytes, std::string& reason);

class TNodSnapShot : public TNodPropVirtualBLOB {
public:
    DORVAN_NOD_CLASS(TNodSnapShot);

    // Sub-pages of the property.
    static constexpr std::int32_t kPageFrames = 0;
    static constexpr std::int32_t kPageMain = 1;
    static constexpr std::int32_t kPageList = 2;
    static constexpr std::int32_t kPageReceived = 3;
    static constexpr std::int32_t kPageKept = 4;
    static constexpr std::int32_t kPageUpload = 5;

    // The received picture (nil before the first), its reception time (kernel time).
    const TBuffer* Picture() const { return m_picture.get(); }
    TKernelTime ReceptionTime() const { return m_time; }
    // Takes a picture: false with the reason when it is refused (the previous one stays).
    [[nodiscard]] bool Receive(std::unique_ptr<TBuffer> picture, std::string& reason);
    // Keeps the received picture in the history (a new file, see the header comment); false with the reason
    // when it could not be kept.
    [[nodiscard]] bool StoreShot(std::string& reason);
    // Destroys the oldest kept pictures beyond the maximum; the number left.
    std::int32_t TrimShots(std::int32_t max);
    void ClearShots();
    // Kept pictures, newest first (index 0).
    TNodWEBFileImg* KeptShot(int back);
    TNodWEBFileImg* NewestShot() { return KeptShot(0); }

    [[nodiscard]] bool GetValue(QodValue& value) override;
    [[nodiscard]] bool SetValue(const QodValue& value) override;
    std::uint8_t ReadLevel() const override { return 1; }
    std::uint8_t WriteLevel() const override { return 3; }
    void WriteHTMLPage(THTMLPage& html) override;

private:
    void WriteFrames(THTMLPage& html);
    void WriteMain(THTMLPage& html);
    void WriteList(THTMLPage& html);
    void ServeJpeg(THTMLPage& html, std::shared_ptr<const TBuffer> bytes, TKernelTime modified);
    void ReceiveUpload(THTMLPage& html);

    std::shared_ptr<TBuffer> m_picture;
    TKernelTime m_time = 0;
};

class TNodRessSnapShot : public TNodRess {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessSnapShot);
    TNodRessSnapShot();

    static constexpr std::int32_t kMaxCountMax = 1000;
    static constexpr std::uint16_t kPulseMs = 2000;

    TNodSnapShot* Receiver();
    std::int32_t Count() const { return m_count; }
    // Why the last picture was not kept (empty when it was).
    const std::string& LastRefusal() const { return m_refusal; }
    void KeepShot();

    void Process() override;
    std::string GetValueText() override;
    void FillCatalogEntry(TRessCatalogEntry& entry) const override;
    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    void ChildRemoved(TNod& child) override;
    void WriteToolbar(THTMLPage& html) override;
    void WriteExtraActions(THTMLPage& html) override;
    void ParameterPage(THTMLPage& html) override;

private:
    [[nodiscard]] bool ReadInput(TRessInputRef<TNodPropIOInBoolean>& ref, std::int32_t id)
    {
        auto* input = ref.Get(*this, id);
        return input != nullptr && input->Read();
    }

    std::int32_t m_count = 0;
    std::int32_t m_maxCount = 10;
    bool m_lastTrigger = false;
    MsTimer m_pulse = kMsTimerStopped;
    std::string m_refusal;
    TRessInputRef<TNodPropIOInBoolean> m_trigger;
    TRessInputRef<TNodPropIOInBoolean> m_record;
    TRessInputRef<TNodPropIOInBoolean> m_clear;
};

void RegisterRessSnapShotClasses(TNodClassRegistry& registry);
