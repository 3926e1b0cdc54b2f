0; ZELTRAN control file for the example board.
; Keywords are matched without regard to case; a line whose first word is
; not a keyword, like this one, is a comment.
;
; CHKFIRST: hold the first record of USER.BBS (the sysop's) against the
; rules too. Without it the first record is never touched.
CHKFIRST
;
; PURGE: leave deleted users out of the new USER.BBS instead of only
; marking them. USER.BB$ keeps the previous file either way.
PURGE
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
