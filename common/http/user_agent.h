#pragma once
// The user agent of every HTTP request of a deliverable. Each deliverable links
// exactly one of the two libraries that define it:
//   qfagent_main   -> "quillfern(gzip)"  (the main program)
//   qfagent_plugin -> "Tarvok(gzip)"     (the authorisation library, every
//                                          network plug-in, tests)
// Linking neither is a link error, so no deliverable can forget to choose.
const char *HttpUserAgent();
