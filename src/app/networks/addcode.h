#pragma once
// Adding a device or user by code or link: the typed code's mask and the processing of a code
// or link into the nickname sheet or a refusal. Pure; shared by the page and the CLI.
#include <QString>

namespace zarvo {

// The prefix a typed code is appended to, and the scheme every add link starts with.
inline constexpr char16_t kTypedCodePrefix[] = u"zarvonetworks://user/add/";
inline constexpr char16_t kAddLinkScheme[] = u"zarvonetworks://";
// The code's last segment needs at least this many characters.
inline constexpr int kMinCodeLength = 12;
// Codes and links longer than this (in UTF-16 units) are refused without looking further: a real
// link is about 40 characters, and nothing of any length or script is ever sent.
inline constexpr int kMaxAddLinkLength = 512;
// Letters or digits the typed code holds at most ("@@@@-@@@@-@@@@").
inline constexpr int kTypedCodeLetters = 12;

enum class AddCodeOutcome { empty, nickname, refused };

struct AddCodeDecision {
    AddCodeOutcome outcome = AddCodeOutcome::refused;
    QString code;     // the last segment (for the nickname sheet and the backend)
    bool isUser = false;
    QString message;  // the text shown for empty and refused
};

// Processes a code or link (text, isUser): empty → "Code is empty"; "zarvonetworks://" with a last
// "/"-separated segment of at least 12 characters → the nickname sheet with that segment; anything
// else (also anything longer than kMaxAddLinkLength) → "This code does not seem to belong to
// Zarvo Networks.".
AddCodeDecision processAddCode(const QString &text, bool isUser);

// A link adds a user when it holds "/user/add/".
bool linkAddsUser(const QString &link);

// What the add-device sheet's Confirm processes: the prefix followed by the typed text.
QString typedCodeLink(const QString &typed);

// The typing mask "@@@@-@@@@-@@@@": keeps ASCII letters and digits (others are dropped), at most
// 12, with the dashes inserted before the fifth and the ninth.
QString maskAddCode(const QString &input);

}  // namespace zarvo
