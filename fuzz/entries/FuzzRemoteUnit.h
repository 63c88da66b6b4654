#pragma once

#include <cstdint>
#include <span>

// Fuzz entry of what a remote unit of the family sends as text (qop/Ress_IEDorvan.cpp).
//
// FuzzRemoteUnit: the bytes as an appointment in both text forms (ParseAppointment: every field within its
// range and width, the texts written back within 127 characters, and a full text read again gives the same
// text), then as the text of one of the unit's resources and as each of the appointment variable's read-backs
// (":Appoint.Cmd" and APT0..APT4) on a small tree: the resource's kind, class and texts stay within their
// ranges, and the variable's read cursor never leaves 43..49.
void FuzzRemoteUnit(std::span<const std::uint8_t> bytes);
