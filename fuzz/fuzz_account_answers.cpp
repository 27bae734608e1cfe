// The account server's answers over arbitrary bytes: the body as the JSON
// object every reader starts from, then each reader in turn (the version
// record, the newest version on offer, a page of profile items, the user,
// the installation guid), and the bytes as the header block of an error
// answer. Readers throw JSON_PARSE_FAILED for what they cannot read; what
// they hand out must be sound.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

#include "account/answer_readers.h"
#include "common/aerror.h"
#include "account/server_error_report.h"
#include "account/version_compare.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *text = reinterpret_cast<const char *>(data);
  const std::string bytes(text, size);
  ParseServerErrorHeaders(bytes.c_str());
  try {
    JsonObject answer = AnswerObject(text, size);
    if (!answer.Node().isObject()) std::abort();
    for (int reader = 0; reader < 5; ++reader) {
      try {
        switch (reader) {
          case 0:
            ReadVersionAnswer(answer);
            break;
          case 1: {
            const VersionInfo offer = ReadLatestAnswer(answer, "1.1.146");
            if (!offer.version.isEmpty() &&
                CompareVersionTexts(offer.version.toStdString(), "1.1.146") <= 0)
              std::abort();
            break;
          }
          case 2: {
            std::deque<std::string> items;
            ReadItemsPage(answer, &items);
            break;
          }
          case 3: {
            AccountInfo account;
            account.email = "kept";
            if (!ReadUserAnswer(answer, &account) && account.email != "kept") std::abort();
            break;
          }
          default:
            ReadGuidAnswer(answer);
        }
      } catch (AERROR) {
      }
    }
  } catch (AERROR) {
  }
  return 0;
}
