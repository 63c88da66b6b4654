#pragma once

// The timing blocks, whose outputs depend on elapsed time (whole seconds of the seconds-since-start counter):
//   TNodFnctTemporisateur (581): a retriggerable timer over 1 to 8 Boolean inputs;
//   TNodFnctTeleBreaker (518): an impulse relay toggled by each rising input, that may switch itself off;
//   TNodFnctGPulse (325): a free-running pulse generator;
//   TNodFnctGPulseSync (675): a pulse at every whole period of the local clock (seconds, minutes, hours,
//     midnight, the first of the month, the first of January), shifted by an offset;
//   TNodFnctDelayDigital (642), TNodFnctDelayAnalog (643): a signal delayed by a number of clock steps.
//
// Owns its properties and, for the delay lines, the sample ring between start and stop. No timing state is
// saved: after a restart the deadlines, levels and rings start empty and the outputs keep their restored
// values until the first evaluation changes them.

#include "blocks/Fnct.h"
#include "kernel/K2FIFO.h"
#include "kernel/K2Time.h"

#include <cstdint>
#include <memory>

// A Double input taken as whole seconds: truncated toward zero, a NaN as 0, bounded to 32 bits.
std::int32_t FnctWholeSeconds(double x);
// The local clock of the block's root (kernel seconds counted from a local midnight) and its date.
TKernelTime FnctLocalNow(const TNod& node);
DateRec FnctLocalDate(const TNod& node);

// The timer and the relay: their triggers are the rising edges of the dynamic Boolean inputs 5 to 12,
// served by the next evaluation (two inputs rising between two evaluations count once).
class TNodFnctTriggered : public TNodFnctDynIO {
public:
    DORVAN_NOD_CLASS(TNodFnctTriggered);

    static constexpr std::int32_t kPropFirstIn = 5;

    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;

protected:
    // Whether a rising input waits; clears the request.
    [[nodiscard]] bool TakeTrigger();
    std::int32_t m_deadline = 0;

private:
    bool m_trigger = false;
};

class TNodFnctTemporisateur : public TNodFnctTriggered {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctTemporisateur);

    static constexpr std::int32_t kPropTempo = 3;
    static constexpr std::int32_t kPropOut = 4;

    void StateChanged(TNodCommand kind) override;
    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;

private:
    std::int32_t m_tempo = 0;
};

class TNodFnctTeleBreaker : public TNodFnctTriggered {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctTeleBreaker);

    static constexpr std::int32_t kPropMaxDelay = 3;
    static constexpr std::int32_t kPropOut = 4;
    static constexpr std::int32_t kMaxDelayMax = 1893455999;

    [[nodiscard]] bool State() const { return m_state; }
    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;

private:
    std::int32_t m_maxDelay = 0;
    bool m_state = false;
};

class TNodFnctGPulse : public TNodFnct {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctGPulse);

    static constexpr std::int32_t kPropTempoTrue = 2;
    static constexpr std::int32_t kPropTempoFalse = 3;
    static constexpr std::int32_t kPropOut = 4;
    static constexpr std::int32_t kPropReset = 5;
    static constexpr std::int32_t kTempoMax = 1000000000;

    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;

private:
    std::int32_t m_tempoTrue = 1;
    std::int32_t m_tempoFalse = 1;
    bool m_level = false;
    std::int32_t m_deadline = 0; // already passed: the first evaluation switches the output on
};

class TNodFnctGPulseSync : public TNodFnct {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctGPulseSync);

    static constexpr std::int32_t kPropReset = 2;
    static constexpr std::int32_t kPropOffset = 3;
    static constexpr std::int32_t kPropTempoTrue = 4;
    static constexpr std::int32_t kPropTopUnit = 5;
    static constexpr std::int32_t kPropTopValue = 6;
    static constexpr std::int32_t kPropOut = 7;

    // TopUnit: 0 none, 1 second, 2 minute, 3 hour, 4 day, 5 month, 6 year.
    static constexpr int kUnitNone = 0;
    static constexpr int kUnitHour = 3;
    static constexpr int kUnitDay = 4;
    static constexpr int kUnitMonth = 5;
    static constexpr int kUnitYear = 6;
    static constexpr std::int32_t kYearSeconds = 31536000;

    // The period of a unit and a divisor number (1-based; a number outside the unit's table takes the
    // nearest entry); 0 for unit 0, whose period stays what it was.
    static std::int32_t PeriodOf(int unit, int divisor);
    // The highest divisor number of a unit (11 for none, seconds and minutes, 7 for hours, 1 otherwise).
    static int DivisorMax(int unit);

    std::int32_t Period() const { return m_period; }
    std::int32_t OffsetInUse() const { return m_offset; }

    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;
    void WriteValueEditor(THTMLPage& html, TNod& node, bool editable) override;

private:
    void WriteTempoTrue(const QodValue& value);
    void WriteTopValue(const QodValue& value);
    void WriteTopUnit(const QodValue& value);
    // The period from TopUnit and TopValue, TempoTrue kept below it, the offset clamped again.
    void TopChanged();
    // The offset from the Offset input, within the period; written back into an unlinked input.
    void OffsetChanged();
    std::int32_t TempoHigh() const;

    std::int32_t m_tempoTrue = 1;
    std::int8_t m_topUnit = 0;
    std::int8_t m_topValue = 1;
    std::int32_t m_period = kYearSeconds;
    std::int32_t m_offset = 0;
    std::int32_t m_deadline = 0;
    MsTimer m_msTimer = kMsTimerStopped;
    bool m_level = false;
    std::int32_t m_lastStep = 0;
};

// The delay lines: a ring of Delay samples taken at each new second, minute, hour or day of the local clock.
class TNodFnctDelayAbstract : public TNodFnct {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctDelayAbstract);

    static constexpr std::int32_t kPropClear = 2;
    static constexpr std::int32_t kPropStepTime = 3;
    static constexpr std::int32_t kPropDelay = 4;
    static constexpr std::int32_t kPropIn = 5;
    static constexpr std::int32_t kPropOut = 6;

    void StateChanged(TNodCommand kind) override;
    void PropChanged(TNod& node) override;
    void Evaluate() override;
    void WriteValueEditor(THTMLPage& html, TNod& node, bool editable) override;
    // Frees the ring and makes a new one of Delay records: the samples held are lost.
    void RebuildBuffer();
    [[nodiscard]] const TFIFO* Buffer() const { return m_buffer.get(); }

protected:
    // sampled: the input goes through the ring; not sampled (Clear): the output takes the input at once.
    virtual void TakeSample(bool sampled) = 0;
    virtual std::size_t SampleSize() const = 0;
    // One step of the ring for a sample v: what the output shows. Until the ring is full, its first
    // sample; then the oldest, which v replaces. A ring without storage (a Delay of 0, or a block that
    // could not be had) delays nothing: the output is v.
    template <class T> T Step(T v);

private:
    std::unique_ptr<TFIFO> m_buffer;
    std::int8_t m_stepTime = 0;
    std::int32_t m_delay = 10;
    int m_lastClock = -1;
    bool m_holdsSamples = false;
};

class TNodFnctDelayDigital : public TNodFnctDelayAbstract {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctDelayDigital);
    void GetDrawInfo(TFnctDrawInfo& info) const override;

protected:
    void TakeSample(bool sampled) override;
    std::size_t SampleSize() const override { return 1; }

private:
    bool m_out = false;
};

class TNodFnctDelayAnalog : public TNodFnctDelayAbstract {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctDelayAnalog);
    void GetDrawInfo(TFnctDrawInfo& info) const override;

protected:
    void TakeSample(bool sampled) override;
    std::size_t SampleSize() const override { return sizeof(double); }

private:
    double m_out = 0;
};

class TNodClassRegistry;
void RegisterFnctTimeClasses(TNodClassRegistry& registry);
