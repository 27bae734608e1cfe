/*
 * Lists every interface Qt reports, keeping only its hardware address text and its loopback flag;
 * nothing is filtered out and Qt's order is kept.
 */
#include "account/network_adapters.h"

#include <QNetworkInterface>

std::vector<NetworkAdapter> ListNetworkAdapters() {
  std::vector<NetworkAdapter> adapters;
  for (const QNetworkInterface &nic : QNetworkInterface::allInterfaces()) {
    NetworkAdapter adapter;
    adapter.hardwareAddress = nic.hardwareAddress().toStdString();
    adapter.loopback = nic.flags().testFlag(QNetworkInterface::IsLoopBack);
    adapters.push_back(adapter);
  }
  return adapters;
}
