// Whether the Service Control Manager started the process, and how a
// service ends. Internal to the Windows platform layer.
#pragma once

// True once the process runs as a service: it then has no console, and its
// console text goes to console.log in its folder.
bool running_as_service(void);

// Tells the Service Control Manager that the service has stopped with the
// given exit status (0: a clean stop; any other: that status as the
// service-specific exit code) and ends the service's thread. The process
// then ends with the same status. Only for running_as_service().
[[noreturn]] void service_end(int status);
