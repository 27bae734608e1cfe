// clipboard_text
// Prints the text on the X display's clipboard, as another program on the
// desktop pastes it, and exits 0; exits 1 when the clipboard holds no text.
#include <QClipboard>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char **argv) {
  QGuiApplication app(argc, argv);
  const QByteArray text = QGuiApplication::clipboard()->text().toUtf8();
  if (text.isEmpty()) return 1;
  return std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout) ==
                 static_cast<size_t>(text.size())
             ? 0
             : 1;
}
