// KvCore's device identity and the cipher of the remembered sign-in.
#include <QCryptographicHash>
#include <QUuid>

#include <algorithm>
#include <cctype>
#include <random>

#include "account/device_settings.h"
#include "account/kv_core.h"
#include "account/system_info.h"
#include "common/string_cipher.h"
#include "common/write_log.h"

namespace {

const char kUidKey[] = "uid";

QByteArray Keccak(const QByteArray &bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Keccak_256);
}

QByteArray Keccak(const std::string &text) {
  return Keccak(QByteArray(text.data(), static_cast<int>(text.size())));
}

std::string Encrypt(const QByteArray &key, const std::string &plain) {
  return EncryptString(key.constData(), key.size(), plain);
}

std::string Decrypt(const QByteArray &key, const std::string &base64) {
  return DecryptString(key.constData(), key.size(), base64);
}

std::string UpperHex(const std::string &bytes) {
  return QByteArray(bytes.data(), static_cast<int>(bytes.size())).toHex().toUpper().toStdString();
}

// Strict: an even number of hexadecimal digits, nothing else.
bool FromHex(const std::string &hex, std::string &out) {
  if (hex.size() % 2 != 0) return false;
  for (char c : hex)
    if (!isxdigit(static_cast<unsigned char>(c))) return false;
  QByteArray bytes = QByteArray::fromHex(QByteArray(hex.data(), static_cast<int>(hex.size())));
  out.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
  return true;
}

// The text up to its first zero byte (the zero padding of the last block).
std::string UpToZero(const std::string &text) { return std::string(text.c_str()); }

// The text sealed under a device id: decrypted up to its zero padding. Under
// another device id the text decrypts to noise; a secret never carries
// control bytes into a request header, and a token is printable ASCII
// without blanks. "" when it does not open.
std::string OpenSealed(const std::string &deviceId, const std::string &sealed, bool token) {
  try {
    std::string base64;
    if (!FromHex(sealed, base64)) return std::string();
    std::string plain = UpToZero(Decrypt(Keccak(deviceId), base64));
    for (char c : plain) {
      const unsigned char byte = static_cast<unsigned char>(c);
      if (token ? (byte < 0x21 || byte > 0x7E) : (byte < 0x20 || byte == 0x7F))
        return std::string();
    }
    return plain;
  } catch (...) {
    return std::string();
  }
}

// The key used when the computer has no network adapter to take one from.
std::string AdapterlessKey() { return GetHostName() + "_" + GetOsType() + "_"; }

// The installation id a stored "uid" holds: tried under every hardware key in
// order and then the adapterless one; the first that gives a UUID wins.
std::string StoredInstallationId(const std::string &stored, std::deque<std::string> keys) {
  keys.push_back(AdapterlessKey());
  for (const std::string &key : keys) {
    QUuid id = QUuid::fromString(QLatin1String(UpToZero(Decrypt(Keccak(key), stored)).c_str()));
    if (!id.isNull()) return id.toString().toStdString();
  }
  return std::string();
}

}  // namespace

std::deque<std::string> KvCore::GetHardwareKeys() {
  std::deque<std::string> keys;
  try {
    AdapterProvider provider;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      provider = adapters_;
    }
    const std::string prefix = GetHostName() + "_" + GetOsType() + "_";
    for (const NetworkAdapter &adapter : provider ? provider() : ListNetworkAdapters()) {
      if (adapter.loopback) continue;
      std::string key = prefix + adapter.hardwareAddress;
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
  } catch (...) {
  }
  return keys;
}

std::string KvCore::GetDeviceId() {
  try {
    std::lock_guard<std::mutex> once(deviceIdMutex_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!deviceId_.empty()) return deviceId_;
    }
    std::string id = ComputeDeviceId();
    if (!id.empty()) {
      std::lock_guard<std::mutex> lock(mutex_);
      deviceId_ = id;
    }
    return id;
  } catch (...) {
    return std::string();
  }
}

std::string KvCore::ComputeDeviceId() {
  DiskSerialProvider serialSource;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    serialSource = diskSerial_;
  }
  std::string uid = serialSource ? serialSource() : GetDiskSerial();
  TrimRight(uid);
  TrimLeft(uid);

  std::unique_ptr<QSettings> settings = OpenDeviceSettings();
  if (uid.empty()) {
    std::deque<std::string> keys = GetHardwareKeys();
    if (!settings->contains(kUidKey)) {
      if (!settings->isWritable()) {
        WriteLog(log_, LOG_WARNING, "[QUILLFERN ] No place to keep the installation id");
        return std::string();
      }
      // The id is stored and later read back in QUuid's text form; use that
      // form from the start so the device id is the same on every run.
      QUuid fetched(QString::fromStdString(FetchGuid()));
      if (fetched.isNull()) return std::string();
      uid = fetched.toString().toStdString();
      if (keys.empty()) keys.push_back(AdapterlessKey());
      std::random_device seed;
      std::uniform_int_distribution<size_t> pick(0, keys.size() - 1);
      const std::string &key = keys[pick(seed)];
      settings->setValue(kUidKey, QString::fromStdString(Encrypt(Keccak(key), uid)));
      settings->sync();
      if (settings->status() != QSettings::NoError) {
        WriteLog(log_, LOG_ERROR, "[QUILLFERN ] Could not store the installation id");
        return std::string();
      }
    } else {
      uid = StoredInstallationId(settings->value(kUidKey).toString().toStdString(), keys);
    }
    if (uid.empty()) return std::string();
  }
  return UpperHex(Encrypt(Keccak(DeviceIdKeyText(*settings)), uid));
}

std::string KvCore::EncryptLogin() {
  try {
    std::string token, deviceId;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      token = token_;
      deviceId = deviceId_;
    }
    return UpperHex(Encrypt(Keccak(deviceId), token));
  } catch (...) {
    return std::string();
  }
}

std::string KvCore::DecryptLogin(std::string login) {
  std::string deviceId;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    deviceId = deviceId_;
  }
  return OpenSealed(deviceId, login, true);
}

std::string KvCore::EncryptForDevice(const std::string &plain) {
  try {
    const std::string deviceId = GetDeviceId();
    if (deviceId.empty()) return std::string();
    return UpperHex(Encrypt(Keccak(deviceId), plain));
  } catch (...) {
    return std::string();
  }
}

std::string KvCore::DecryptForDevice(const std::string &sealed) {
  const std::string deviceId = GetDeviceId();
  return deviceId.empty() ? std::string() : OpenSealed(deviceId, sealed, false);
}
