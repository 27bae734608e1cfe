#pragma once
// The sign-in descriptions of the two deliverables: {"params":{"height":"600",
// "title":...,"width":"500"},"protocol":...} with width and height as JSON
// texts (the host's sign-in window reads them so), written compactly.
#include <string>

std::string SkerrowAuthFields();     // "skydrive;skerrow", "Skerrow Login"
std::string SkerrowBizAuthFields();  // "skerrow4b", "Skerrow for Business Login"
