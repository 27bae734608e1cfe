#pragma once
// The event tags: one enumeration per family of posted events. Only the listed
// numbers are posted; the reserved ones may still be tested by handlers.

// Application-level events of the main window.
enum class KvAppEvent : int {
  Show = 0,        // bool: true show and activate, false hide
  AuthResult = 1,  // AERROR of an authorisation callback
  Reserved2 = 2,
  Reserved3 = 3,
  SignOut = 4,     // forced sign-out
  Quit = 5,
  OpenPush = 6,    // open the push connection
};

// The account popup.
enum class KvUserEvent : int {
  Close = 0,
  Link = 1,  // std::string: link name
};

// Runs, transfers and the tray.
enum class SyncEvent : int {
  Reserved0 = 0,
  Status = 1,      // _SYNC_STATUS
  StatusText = 2,  // QString
  Reserved3 = 3,
  Transfer = 4,    // _TRANSFER_STATUS
  Reserved5 = 5,
  RunEnded = 6,
  StartNext = 7,
  Reserved8 = 8,
  Time = 9,        // _SYNCTIME
  RunStarted = 10,
  TrayMessage = 11,  // _TRAYMESSAGE
};

// A running sync asks the GUI for a new authorisation.
enum class SyncNowEvent : int {
  Reauthorize = 0,
};

// The add-sync dialog.
enum class AddSyncUIEvent : int {
  Connected = 0,  // _SYNCOBJINFO *
  Reserved1 = 1,
  ListingDone = 2,
};

// Update offer.
enum class QuillfernEvent : int {
  UpdateOffer = 0,  // _QFUPDATEINFO
};

// Start-up.
enum class QFKvAppEvent : int {
  Init = 0,  // _QFINIT
};
