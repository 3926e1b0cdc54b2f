; ZELTRAN control file for the example board.
; Keywords are matched without regard to case; a line whose first word is
; not a keyword, like this one, is a comment.
;
; This file only marks users as deleted: the board's own tools, or a run
; with PURGE, remove them later. Read what a run would do first:
;   zeltran-preview --check      how each line of this file reads
;   zeltran-preview              who would be marked
;
; CHKFIRST: hold the first record of USER.BBS (the sysop's) against the
; rules too. Without it the first record is never touched: leave it off.
#CHKFIRST
;
; PURGE: leave deleted users out of the new USER.BBS instead of only
; marking them. Turn it on (take away the #) once the marking runs have
; shown for a while that the rules take the right users. It renumbers the
; records after the first one left out. USER.BB$ keeps the previous file
; either way.
#PURGE
;
; KEEPNOCALLS: never mark a user who has not called yet.
KEEPNOCALLS
;
; USERPATH: the directory that holds USER.BBS (here, the current one).
USERPATH .
;
; LOGFILE: append a report of every run to this file.
LOGFILE ZELTRAN.LOG
;
; LOGCRITERIA: copy the rules table into the log.
LOGCRITERIA
;
; LOGMAX: start every log line with a time stamp.
LOGMAX
;
; MAXPURGE: a run that would mark or drop more than this many per cent of
; the users it examines stops before anything changes (status 9): a wrong
; rule cannot empty the board. Half is generous; lower it once the rules
; are settled.
MAXPURGE 50
;
; KEEPBACKUPS: besides USER.BB$, keep the user files that the last seven
; runs replaced, as USER.BBS-<date>-<time>, so that a wrong rule found a
; few nights late can still be undone with zeltran-restore.
KEEPBACKUPS 7
;
; DELETE A:<access> C:<calls> D:<days>: a user whose access level is at
; most A, whose calls are at most C (C:0 means any number of calls) and
; who has not called for at least D days goes. Up to twenty rules; the
; first that matches counts.
;
; New users who came once or twice and not for a month:
DELETE A:10 C:2 D:30
; Normal users with five calls or fewer, gone half a year:
DELETE A:30 C:5 D:180
; Anybody up to access 60, gone a year:
DELETE A:60 C:0 D:365
