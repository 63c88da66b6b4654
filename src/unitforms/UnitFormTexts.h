#pragma once

#include <cstdint>

// The store's texts of the parametering window and its preferences page (src/store/texts.txt).
inline constexpr std::uint32_t kTextUnitState = 9385000; // "Etat" / "Status"
inline constexpr std::uint32_t kTextUnitLanguage = 9385300; // "Langue" / "Language"
inline constexpr std::uint32_t kTextUnitValidate = 9385600; // "Valider" / "Validate"
inline constexpr std::uint32_t kTextUnitPhone = 9385900; // "Téléphone" / "Phone"
inline constexpr std::uint32_t kTextUnitAddress = 9386200; // "Adresse" / "Address"
inline constexpr std::uint32_t kTextUnitPasswordWrong = 9386500; // "Mot de passe incorrect" / "Password incorrect"
inline constexpr std::uint32_t kTextUnitPasswordAsk = 9386800; // "Veuillez saisir le mot de passe"
inline constexpr std::uint32_t kTextUnitOffline = 9387100; // "Accés en mode hors-ligne"
inline constexpr std::uint32_t kTextUnitIncompatible = 9387400; // "Fichier Incompatible" / "Incompatible file"
inline constexpr std::uint32_t kTextUnitError = 9387700; // "Erreur" / "Error"
inline constexpr std::uint32_t kTextUnitFileSecrets = 9388000; // the structure file keeps the unit's secrets
