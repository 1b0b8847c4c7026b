/* The code a door runs before any of its own: the start and end routines and
   the calls into shared libraries go just before the start-up functions
   (cmake/hot-functions.txt), which lld lays out at the front of .text. */
SECTIONS {
  .init : { KEEP (*(SORT_NONE(.init))) }
  .fini : { KEEP (*(SORT_NONE(.fini))) }
  .plt : { *(.plt) *(.iplt) }
} INSERT BEFORE .text;
