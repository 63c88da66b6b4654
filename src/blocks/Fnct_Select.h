#pragma once

// The selection and shaping blocks:
//   TNodFnctF2X (324): Out := A x X + B;
//   TNodFnctLimiteur (579): In held between Minimum and Maximum, with a flag for each limit it was held at;
//   multiplexers (578 Boolean, 580 analog, 652 text): Out takes the input that Index names (1 to 2..8);
//   demultiplexers (644 Boolean, 645 analog, 653 text): the output that Index names takes Input;
//   TNodFnctComBool (646, "Control 1 of X"): the output that Index names is true, the others false;
//   TNodFnctDimmer (638): a one-button light dimmer (a short press switches, a long press dims).
// An index is the value of Index truncated toward zero and saturated to a signed byte: one outside 1..count
// selects nothing, so the outputs keep their values (ComBool: all false, once).
//
// Owns nothing beyond its properties and its running state (ComBool's valid-index flag and the dimmer's
// button state, timer, start level and direction, none saved).

#include "blocks/Fnct.h"
#include "kernel/K2Time.h"

#include <cstdint>

class TNodFnctF2X : public TNodFnct {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctF2X);

    static constexpr std::int32_t kClassCode = 324;
    static constexpr std::int32_t kPropA = 2;
    static constexpr std::int32_t kPropB = 3;
    static constexpr std::int32_t kPropOut = 4;
    static constexpr std::int32_t kPropX = 5;

    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;

private:
    double m_a = 1;
    double m_b = 0;
};

class TNodFnctLimiteur : public TNodFnct {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctLimiteur);

    static constexpr std::int32_t kClassCode = 579;
    static constexpr std::int32_t kPropHighLimit = 2;
    static constexpr std::int32_t kPropOut = 3;
    static constexpr std::int32_t kPropLowLimit = 4;
    static constexpr std::int32_t kPropMaximum = 5;
    static constexpr std::int32_t kPropMinimum = 6;
    static constexpr std::int32_t kPropIn = 7;

    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;

private:
    double m_maximum = 0;
    double m_minimum = 0;
};

// The kind of value a multiplexer, a demultiplexer routes.
enum class TFnctValueKind : std::uint8_t {
    Logic,
    Analog,
    Text
};

// The dynamic property that an index value selects: 1..count, or 0 for none.
int FnctSelectedIndex(double index, int count);

class TNodFnctMultiplexeur : public TNodFnctDynIO {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctMultiplexeur);

    static constexpr std::int32_t kPropIndex = 3;
    static constexpr std::int32_t kPropOut = 4;
    static constexpr std::int32_t kPropFirstIn = 5;

    explicit TNodFnctMultiplexeur(TFnctValueKind kind = TFnctValueKind::Logic)
        : m_kind(kind)
    { }

    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;
    void StateChanged(TNodCommand kind) override;

private:
    TFnctValueKind m_kind;
};

class TNodFnctMultiplexeurLogic : public TNodFnctMultiplexeur {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctMultiplexeurLogic);
    TNodFnctMultiplexeurLogic()
        : TNodFnctMultiplexeur(TFnctValueKind::Logic)
    { }
};

class TNodFnctMultiplexeurAnalog : public TNodFnctMultiplexeur {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctMultiplexeurAnalog);
    TNodFnctMultiplexeurAnalog()
        : TNodFnctMultiplexeur(TFnctValueKind::Analog)
    { }
};

class TNodFnctMultiplexeurStr : public TNodFnctMultiplexeur {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctMultiplexeurStr);
    TNodFnctMultiplexeurStr()
        : TNodFnctMultiplexeur(TFnctValueKind::Text)
    { }
};

class TNodFnctDemulti : public TNodFnctDynIO {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctDemulti);

    static constexpr std::int32_t kPropIndex = 3;
    static constexpr std::int32_t kPropInput = 4;
    static constexpr std::int32_t kPropFirstOut = 5;

    explicit TNodFnctDemulti(TFnctValueKind kind = TFnctValueKind::Logic)
        : m_kind(kind)
    { }

    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;
    void StateChanged(TNodCommand kind) override;

private:
    TFnctValueKind m_kind;
};

class TNodFnctDemultiLogic : public TNodFnctDemulti {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctDemultiLogic);
    TNodFnctDemultiLogic()
        : TNodFnctDemulti(TFnctValueKind::Logic)
    { }
};

class TNodFnctDemultiAnalog : public TNodFnctDemulti {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctDemultiAnalog);
    TNodFnctDemultiAnalog()
        : TNodFnctDemulti(TFnctValueKind::Analog)
    { }
};

class TNodFnctDemultiStr : public TNodFnctDemulti {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctDemultiStr);
    TNodFnctDemultiStr()
        : TNodFnctDemulti(TFnctValueKind::Text)
    { }
};

class TNodFnctComBool : public TNodFnctDynIO {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctComBool);

    static constexpr std::int32_t kClassCode = 646;
    static constexpr std::int32_t kPropIndex = 3;
    static constexpr std::int32_t kPropFirstOut = 4;

    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;
    void StateChanged(TNodCommand kind) override;

private:
    bool m_valid = true; // the outputs were last set by a valid index
};

class TNodFnctDimmer : public TNodFnct {
public:
    DORVAN_NOD_CLASS_PROPS(TNodFnctDimmer);

    static constexpr std::int32_t kClassCode = 638;
    static constexpr std::int32_t kPropIn = 2;
    static constexpr std::int32_t kPropOn = 3;
    static constexpr std::int32_t kPropOff = 4;
    static constexpr std::int32_t kPropMinimum = 5;
    static constexpr std::int32_t kPropSetPoint = 6;
    static constexpr std::int32_t kPropDelay = 7;
    static constexpr std::int32_t kPropOut = 8;
    static constexpr std::uint16_t kLongPressMs = 500;
    static constexpr std::uint16_t kDimSpanMs = 50000;

    int Level() const { return m_out; }

    void Evaluate() override;
    void GetDrawInfo(TFnctDrawInfo& info) const override;
    void StateChanged(TNodCommand kind) override;

private:
    enum class TButton : std::uint8_t {
        Idle,
        Pressed, // not yet told short from long
        Dimming,
        Held // the press switched the light on: the rest of it does nothing
    };

    std::int8_t m_delay = 10;
    std::int8_t m_out = 0;
    TButton m_button = TButton::Idle;
    MsTimer m_timer = kMsTimerStopped;
    int m_startLevel = 0;
    bool m_down = false; // the direction of the next dimming
};

class TNodClassRegistry;
void RegisterFnctSelectClasses(TNodClassRegistry& registry);
