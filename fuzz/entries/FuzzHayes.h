#pragma once

#include <cstdint>
#include <span>

// One fuzz entry for the Hayes modem driver's answer reader: the bytes are what a modem answers, fed to
// the driver of a GSM or PSTN modem network (the kind and the network's settings from the second byte) in
// lock-step (FuzzLockStep: a line once the driver sent its next command, or after ten quiet seconds, in
// arrivals cut by the first byte as TFuzzPieces says), the driver polled every 50 ms of a standing clock.
// Every line is also classified on its own. Checks that a message handed over from the SIM is within its
// record's bounds, that the radio level stays 0 to 100, and that the driver stays in a state it names.
// Shared by the libFuzzer target and the randomised GoogleTest; a broken invariant aborts through Check.
void FuzzHayes(std::span<const std::uint8_t> bytes);

// The SMS-DELIVER decoder: the bytes as the hexadecimal text a modem shows, and the bytes themselves
// written as hexadecimal (so that the octets are searched directly). Checks that a decoded message is
// within its record's bounds and decodes the same a second time; the first bytes are also read as a stored
// message record of the SMS queue, which must write and read back the same. Also feeds the bytes to the filters of
// texts that go into AT commands, and checks that what they let through holds no character that could
// end a command.
void FuzzSmsPdu(std::span<const std::uint8_t> bytes);
