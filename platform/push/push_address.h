#pragma once
// Where the push service is: "PushServer" of the group application name +
// "Access"; else "APIServer" of that group with ws/wss for http/https and the
// path "/push/". An invalid URL when neither gives a ws or wss address. Any
// thread (reads the settings).
#include <QUrl>

QUrl PushServiceUrl();
// The service address an account-server address gives (http -> ws, https ->
// wss, path "/push/"); invalid for any other scheme.
QUrl PushUrlForServer(const QUrl &server);
