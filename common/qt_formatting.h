#pragma once
// Qt 5 builds its calendar registry and its locale data lazily, and not safely
// when several threads reach them first at the same moment: a date or number
// formatted on two threads at once can abort ("pure virtual method called")
// or come back empty. Every main (the program's, each test program's, the
// bench driver's) calls PrimeQtFormatting once on its main thread, after the
// application object exists and before it starts any thread. Worker,
// download, batch and plug-in threads still format no Qt dates or locale
// numbers: they use the time functions of common/iso_time.h.
void PrimeQtFormatting();
