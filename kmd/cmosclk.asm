; CMOSCLK.KMD - the CMOS memory and the real-time clock (MC146818 on ports 70h/71h). Checks
; the battery (register 0Dh bit 7), reports every fault the power-on test left in the status
; byte 0Eh, recomputes the configuration checksum of 10h-2Dh against 2Eh (high) and 2Fh (low),
; sees the clock's update cycle run (register 0Ah bit 7 set, then clear, and the seconds move
; on) with a sane time base, and checks that the time and date registers hold valid BCD.
        bits 16
        org 0
%include "kmd.inc"

TESTNUM         equ 5
UIP_TICKS       equ 37                  ; 2 s: an update comes every second

start:  kmd_enter
        kmd_dispatch identify, run, interrogate

identify:
        kmd_identify TESTNUM, desc
interrogate:
        kmd_return RESULT_OK

run:    sti
        call check_battery
        call check_status
        call check_checksum
        call check_running
        call check_bcd
        kmd_finish desc

; check_battery: register 0Dh bit 7 is set while the chip has kept its power.
check_battery:
        mov al, 0Dh
        call kmd_cmos_read
        test al, 80h
        jnz .ok
        push ax
        mov si, t_battery
        call kmd_error
        pop ax
        call kmd_hex8
        mov si, t_battery2
        call kmd_put
.ok:    ret

; check_status: one line for each fault bit of the diagnostic status byte.
check_status:
        mov al, 0Eh
        call kmd_cmos_read
        mov [status], al
        mov bx, status_texts
        mov dl, 80h
.bit:   test [status], dl
        jz .next
        mov si, t_status
        call kmd_error
        mov al, [status]
        call kmd_hex8
        mov si, t_status2
        call kmd_put
        mov si, [bx]
        call kmd_put
.next:  add bx, 2
        shr dl, 1
        cmp dl, 04h                     ; bits 1-0 carry no meaning
        jae .bit
        ret

; check_checksum: the sum of registers 10h-2Dh must be the word in 2Eh (high) and 2Fh (low).
check_checksum:
        xor bx, bx
        mov cl, 10h
.add:   mov al, cl
        call kmd_cmos_read
        xor ah, ah
        add bx, ax
        inc cl
        cmp cl, 2Eh
        jb .add
        mov al, 2Eh
        call kmd_cmos_read
        mov ah, al
        mov al, 2Fh
        call kmd_cmos_read
        cmp ax, bx
        je .ok
        push ax
        mov si, t_sum
        call kmd_error
        mov ax, bx
        call kmd_hex16
        mov si, t_sum2
        call kmd_put
        pop ax
        call kmd_hex16
        mov si, t_endh
        call kmd_put
.ok:    ret

; check_running: a time base of 32.768 kHz, updates not held off, an update-in-progress flag
; that rises and falls within two seconds, and seconds that differ across an update.
check_running:
        mov al, 0Ah
        call kmd_cmos_read
        mov ah, al
        and ah, 70h
        cmp ah, 20h
        je .base_ok
        push ax
        mov si, t_base
        call kmd_error
        pop ax
        call kmd_hex8
        mov si, t_base2
        call kmd_put
.base_ok:
        mov al, 0Bh
        call kmd_cmos_read
        mov [reg_b], al
        test al, 80h
        jz .set_ok
        mov si, t_set
        call kmd_error
        mov al, [reg_b]
        call kmd_hex8
        mov si, t_set2
        call kmd_put
.set_ok:
        call wait_update
        jc .stopped
        mov al, 00h
        call kmd_cmos_read
        mov [second], al
        call wait_update
        jc .stopped
        mov al, 00h
        call kmd_cmos_read
        cmp al, [second]
        je .stuck
        ret
.stuck: mov si, t_stuck
        call kmd_error
        mov al, [second]
        call kmd_hex8
        mov si, t_endh
        call kmd_put
        ret
.stopped:
        mov si, t_stopped
        jmp kmd_error

; wait_update: returns just after an update cycle has ended; CF when none came within
; UIP_TICKS timer ticks.
wait_update:
        mov ax, UIP_TICKS
        jmp kmd_rtc_update

; check_bcd: each time and date register holds a value in its range, in BCD unless register
; 0Bh selects binary; the day exists in its month.
check_bcd:
        mov byte [dates_ok], 1
        mov si, fields
.field: mov bl, [si]                    ; register
        cmp bl, 0FFh
        je .month_days
        mov bh, [si + 1]                ; lowest
        mov dh, [si + 2]                ; highest
        mov al, bl
        call kmd_cmos_read
        mov dl, al                      ; as read, for the report
        cmp bl, 04h
        jne .convert
        test byte [reg_b], 02h
        jnz .convert
        and al, 7Fh                     ; 12-hour clock: bit 7 is PM, the hour 1-12
        mov bh, 1
        mov dh, 12
.convert:
        call to_binary
        jc .bad
        cmp al, bh
        jb .bad
        cmp al, dh
        ja .bad
        call keep_value
        jmp .next
.bad:   mov byte [dates_ok], 0
        push si
        mov di, [si + 3]                ; the register's name
        mov si, t_bcd
        call kmd_error
        mov al, bl
        call kmd_hex8
        mov si, t_bcd2
        call kmd_put
        mov si, di
        call kmd_put
        mov si, t_bcd3
        call kmd_put
        mov al, dl
        call kmd_hex8
        mov si, t_endh
        call kmd_put
        pop si
.next:  add si, 5
        jmp .field

.month_days:
        cmp byte [dates_ok], 0
        je .ret
        mov bl, [month]
        xor bh, bh
        mov al, [month_days + bx - 1]
        cmp bl, 2
        jne .limit
        test byte [year], 3
        jnz .limit
        inc al
.limit: cmp [day], al
        jbe .ret
        mov si, t_day
        call kmd_error
        mov al, [day]
        xor ah, ah
        call kmd_dec
        mov si, t_day2
        call kmd_put
        mov al, [month]
        xor ah, ah
        call kmd_dec
        mov si, t_crlf
        call kmd_put
.ret:   ret

; keep_value: remembers the binary AL of register BL when it is the day, month or year.
keep_value:
        cmp bl, 07h
        jne .m
        mov [day], al
.m:     cmp bl, 08h
        jne .y
        mov [month], al
.y:     cmp bl, 09h
        jne .r
        mov [year], al
.r:     ret

; to_binary: AL (of register BL) from the clock's format to binary; CF when it is not a BCD
; number. The century (32h) is BCD whatever register 0Bh says.
to_binary:
        cmp bl, 32h
        je .bcd
        test byte [reg_b], 04h
        jz .bcd
        clc
        ret
.bcd:   mov ah, al
        and ah, 0Fh
        cmp ah, 9
        ja .no
        shr al, 4
        cmp al, 9
        ja .no
        push cx
        mov cl, ah
        mov ah, 10
        mul ah
        add al, cl
        pop cx
        clc
        ret
.no:    stc
        ret

desc    db "CMOS BATTERY, STATUS, CHECKSUM AND CLOCK", 0
t_battery db "CMOS BATTERY DEAD: REGISTER 0DH IS ", 0
t_battery2 db "H, ITS BIT 7 (VALID RAM AND TIME) IS CLEAR", 13, 10, 0
t_status db "CMOS STATUS BYTE 0EH IS ", 0
t_status2 db "H: ", 0
t_st7   db "THE CLOCK CHIP LOST POWER (BATTERY FAILED)", 13, 10, 0
t_st6   db "CONFIGURATION CHECKSUM WAS BAD AT POWER-ON", 13, 10, 0
t_st5   db "CONFIGURATION DOES NOT MATCH THE EQUIPMENT FOUND", 13, 10, 0
t_st4   db "MEMORY SIZE DOES NOT MATCH THE CONFIGURATION", 13, 10, 0
t_st3   db "FIXED DISK FAILED TO INITIALIZE", 13, 10, 0
t_st2   db "TIME IS INVALID (CLOCK NOT SET OR NOT RUNNING)", 13, 10, 0
status_texts dw t_st7, t_st6, t_st5, t_st4, t_st3, t_st2
t_sum   db "CMOS CHECKSUM ERROR: REGISTERS 10H-2DH ADD UP TO ", 0
t_sum2  db "H, 2EH/2FH HOLD ", 0
t_base  db "CLOCK TIME BASE WRONG: REGISTER 0AH IS ", 0
t_base2 db "H, ITS BITS 6-4 SHOULD BE 010 (32.768 KHZ)", 13, 10, 0
t_set   db "CLOCK UPDATES HELD OFF: REGISTER 0BH IS ", 0
t_set2  db "H, ITS BIT 7 (SET) IS ON", 13, 10, 0
t_stopped db "CLOCK STOPPED: NO UPDATE CYCLE (REGISTER 0AH BIT 7) IN 2 SECONDS", 13, 10, 0
t_stuck db "CLOCK STOPPED: THE SECONDS STAYED AT ", 0
t_bcd   db "CLOCK REGISTER ", 0
t_bcd2  db "H (", 0
t_bcd3  db ") HOLDS AN INVALID VALUE ", 0
t_day   db "CLOCK DATE INVALID: DAY ", 0
t_day2  db " DOES NOT EXIST IN MONTH ", 0
t_endh  db "H", 13, 10, 0
t_crlf  db 13, 10, 0

; register, lowest, highest (binary), name
fields  db 00h, 0, 59
        dw n_sec
        db 02h, 0, 59
        dw n_min
        db 04h, 0, 23
        dw n_hour
        db 06h, 1, 7
        dw n_wday
        db 07h, 1, 31
        dw n_day
        db 08h, 1, 12
        dw n_month
        db 09h, 0, 99
        dw n_year
        db 32h, 19, 20
        dw n_century
        db 0FFh
n_sec   db "SECONDS", 0
n_min   db "MINUTES", 0
n_hour  db "HOURS", 0
n_wday  db "DAY OF THE WEEK", 0
n_day   db "DAY OF THE MONTH", 0
n_month db "MONTH", 0
n_year  db "YEAR", 0
n_century db "CENTURY", 0
month_days db 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31

status      db 0
reg_b       db 0
second      db 0
dates_ok    db 0
day         db 1
month       db 1
year        db 0

        kmd_library
