#pragma once
// The posted events in use: one alias per (tag, number) pair with its payload.
#include <QString>
#include <string>

#include "common/aerror.h"
#include "core/events/event_payloads.h"
#include "core/events/event_tags.h"
#include "core/events/kv_event.h"

using KvShowEvent = KvEvent<KvAppEvent, KvAppEvent::Show, bool>;
using KvAuthResultEvent = KvEvent<KvAppEvent, KvAppEvent::AuthResult, AERROR>;
using KvSignOutEvent = KvEvent<KvAppEvent, KvAppEvent::SignOut>;
using KvQuitEvent = KvEvent<KvAppEvent, KvAppEvent::Quit>;
using KvOpenPushEvent = KvEvent<KvAppEvent, KvAppEvent::OpenPush>;

using KvUserCloseEvent = KvEvent<KvUserEvent, KvUserEvent::Close>;
using KvUserLinkEvent = KvEvent<KvUserEvent, KvUserEvent::Link, std::string>;

using SyncStatusEvent = KvEvent<SyncEvent, SyncEvent::Status, _SYNC_STATUS>;
using SyncStatusTextEvent = KvEvent<SyncEvent, SyncEvent::StatusText, QString>;
using SyncTransferEvent = KvEvent<SyncEvent, SyncEvent::Transfer, _TRANSFER_STATUS>;
using SyncRunEndedEvent = KvEvent<SyncEvent, SyncEvent::RunEnded>;
using SyncStartNextEvent = KvEvent<SyncEvent, SyncEvent::StartNext>;
using SyncTimeEvent = KvEvent<SyncEvent, SyncEvent::Time, _SYNCTIME>;
using SyncRunStartedEvent = KvEvent<SyncEvent, SyncEvent::RunStarted>;
using SyncTrayMessageEvent = KvEvent<SyncEvent, SyncEvent::TrayMessage, _TRAYMESSAGE>;

using SyncReauthorizeEvent = KvEvent<SyncNowEvent, SyncNowEvent::Reauthorize>;

using AddSyncConnectedEvent = KvEvent<AddSyncUIEvent, AddSyncUIEvent::Connected, _SYNCOBJINFO *>;
using AddSyncListingDoneEvent = KvEvent<AddSyncUIEvent, AddSyncUIEvent::ListingDone>;

using QfUpdateOfferEvent = KvEvent<QuillfernEvent, QuillfernEvent::UpdateOffer, _QFUPDATEINFO>;

using QfInitEvent = KvEvent<QFKvAppEvent, QFKvAppEvent::Init, _QFINIT>;
