#pragma once
// The cloud plug-in frame in one include, and how a plug-in is put together:
//
//   class MyCURL : public CloudCURL {};                 // the handle class
//   class My final : public CloudProtocol {             // the protocol object
//     My(IProtocolManager *m) : CloudProtocol(m, "my.dll_1.0.0.0", PluginPool<MyCURL>()) {}
//     int Read(...) override {
//       AutoPutCURL<MyCURL> lease(PluginPool<MyCURL>());
//       auth->Apply(lease.Handle());                    // CURLAuth from Connect
//       lease->SetURL((CloudEndpoint("my.api", "https://api.my.example") + path).c_str());
//       DownloadWriteContext ctx(offset, length, handle, sink, lease->GetHandle());
//       CURLResponse r = lease->Perform(DownloadWriteCallback, &ctx);
//       return FinishDownload("My::Read", ctx, r, *lease);
//     }
//     ...
//   };
//   const CloudExports kMyExports = {"my", AUTHTYPE_OAUTH2, MyAuthFields, MyOptFields, NewMy};
//   QF_CLOUD_PLUGIN_EXPORTS(kMyExports)
//
// Link qfcloudframe, qfcommon_http and qfagent_plugin (in that order). Tests
// point every cloud plug-in at fake hosts with the QF_CLOUD_ENDPOINTS setting
// (cloud_endpoints.h).
#include "plugins/frame/about.h"
#include "plugins/frame/busy_reply.h"
#include "plugins/frame/byte_range.h"
#include "plugins/frame/caller_buffer.h"
#include "plugins/frame/cloud_endpoints.h"
#include "plugins/frame/cloud_exports.h"
#include "plugins/frame/cloud_protocol.h"
#include "plugins/frame/curl_auth.h"
#include "plugins/frame/curl_queue.h"
#include "plugins/frame/file_list.h"
#include "plugins/frame/frame_log.h"
#include "plugins/frame/item_id.h"
#include "plugins/frame/option_fields.h"
#include "plugins/frame/page_guard.h"
#include "plugins/frame/proxy_type.h"
#include "plugins/frame/request_outcome.h"
#include "plugins/frame/response_headers.h"
#include "plugins/frame/token_protocol.h"
#include "plugins/frame/token_refresh.h"
#include "plugins/frame/transfer_callbacks.h"
#include "plugins/frame/url_path.h"
#include "plugins/frame/wait.h"
