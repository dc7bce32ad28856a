; TIMER.KMD - the system timer and its interrupt path: the 8254's channel 0 counts, the 8259's
; mask register holds what is written to it, IRQ0 is unmasked and the BIOS tick count
; (0040:006Ch) advances with the counter, and over two seconds of the real-time clock it grows
; by 18.2 a second. A clock that does not run is left to the CMOS and clock test; the timer is
; then judged against the 8254 alone. Channel 1's refresh toggle is the system board test's
; (SYSBOARD).
        bits 16
        org 0
%include "kmd.inc"

TESTNUM         equ 4
WRAPS           equ 8                   ; counter wraps to wait for one tick (4 periods in mode 3)
COUNT_TICKS     equ 2                   ; channel 0 counts every 0.84 us: a whole tick is plenty
RTC_SECONDS     equ 2
TICKS_LOW       equ 35                  ; 2 s x 18.2 = 36.4, give or take a tick at each end
TICKS_HIGH      equ 38
UIP_TICKS       equ 37

start:  kmd_enter
        kmd_dispatch identify, run, interrogate

identify:
        kmd_identify TESTNUM, desc
interrogate:
        kmd_return RESULT_OK

run:    sti
        call check_mask
        call check_counter
        jc .done
        call check_ticks
        jc .done
        call check_rate
.done:  kmd_finish desc

; check_mask: the interrupt mask register (port 21h) keeps 00h, FFh, 55h and AAh; then IRQ0
; must be unmasked for the tick to count.
check_mask:
        pushf
        cli
        in al, 21h
        mov [mask], al
        mov byte [mask_bad], 0
        mov si, mask_patterns
        mov cx, 4
.one:   lodsb
        mov ah, al
        out 21h, al
        jmp short $+2
        in al, 21h
        cmp al, ah
        je .next
        mov [bad_read], al
        mov [bad_wrote], ah
        mov byte [mask_bad], 1
.next:  loop .one
        mov al, [mask]
        out 21h, al
        popf
        cmp byte [mask_bad], 0
        je .irq0
        mov si, t_mask
        call kmd_error
        mov al, [bad_wrote]
        call kmd_hex8
        mov si, t_read
        call kmd_put
        mov al, [bad_read]
        call kmd_hex8
        mov si, t_endh
        call kmd_put
.irq0:  test byte [mask], 01h
        jz .ret
        mov si, t_irq0
        call kmd_error
        mov al, [mask]
        call kmd_hex8
        mov si, t_endh
        call kmd_put
.ret:   ret

; read_counter: AX = the count of channel 0, latched.
read_counter:
        pushf
        cli
        mov al, 00h
        out 43h, al
        jmp short $+2
        in al, 40h
        mov ah, al
        jmp short $+2
        in al, 40h
        xchg al, ah
        popf
        ret

; check_counter: latched reads of channel 0 differ within COUNT_TICKS (in time: a count every
; 0.84 us whatever the processor). CF when the counter stands, so nothing that needs it is tried.
check_counter:
        call read_counter
        mov bx, ax
        call kmd_wait_begin
.again: call read_counter
        cmp ax, bx
        jne .ok
        push ax
        mov ax, COUNT_TICKS
        call kmd_wait_over
        pop ax
        jnc .again
        mov si, t_counter
        call kmd_error
        call kmd_hex16
        mov si, t_endh
        call kmd_put
        stc
        ret
.ok:    clc
        ret

; check_ticks: the tick count must change within WRAPS wraps of channel 0's count. CF when it
; does not.
check_ticks:
        call kmd_ticks
        mov [start_tick], ax
        call read_counter
        mov bx, ax
        xor dx, dx                      ; wraps seen
.poll:  call kmd_ticks
        cmp ax, [start_tick]
        jne .ok
        call read_counter
        cmp ax, bx                      ; the count goes down; up again is a wrap
        mov bx, ax
        jbe .poll
        inc dx
        cmp dx, WRAPS
        jb .poll
        mov si, t_ticks
        call kmd_error
        stc
        ret
.ok:    clc
        ret

; check_rate: ticks counted between two update cycles of the clock RTC_SECONDS apart (across
; midnight too, where the count starts again at 0).
check_rate:
        call wait_update
        jc .ret                         ; the clock does not run: not the timer's fault
        call kmd_ticks_now
        mov [rate_start], ax
        mov [rate_start + 2], dx
        mov cx, RTC_SECONDS
.sec:   call wait_update
        jc .ret
        loop .sec
        mov ax, [rate_start]
        mov dx, [rate_start + 2]
        call kmd_ticks_since
        cmp ax, TICKS_LOW
        jb .bad
        cmp ax, TICKS_HIGH
        jbe .ret
.bad:   push ax
        mov si, t_rate
        call kmd_error
        pop ax
        call kmd_dec
        mov si, t_rate2
        call kmd_put
.ret:   ret

; wait_update: returns just after the clock's update cycle ended; CF when none came within
; UIP_TICKS ticks.
wait_update:
        mov ax, UIP_TICKS
        jmp kmd_rtc_update

desc    db "SYSTEM TIMER, TICK RATE AND INTERRUPT CONTROLLER", 0
t_mask  db "INTERRUPT CONTROLLER MASK (PORT 21H): WROTE ", 0
t_read  db "H, READ ", 0
t_irq0  db "TIMER INTERRUPT IRQ0 IS MASKED: PORT 21H IS ", 0
t_counter db "TIMER CHANNEL 0 IS NOT COUNTING: ITS COUNT STAYS AT ", 0
t_ticks db "TIMER TICK COUNT (0040:006CH) DOES NOT ADVANCE: NO INT 08H IN 4 TIMER PERIODS"
        db 13, 10, 0
t_rate  db "TIMER TICK RATE WRONG: ", 0
t_rate2 db " TICKS IN 2 SECONDS OF THE REAL-TIME CLOCK, EXPECTED 36 OR 37", 13, 10, 0
t_endh  db "H", 13, 10, 0

mask_patterns db 00h, 0FFh, 55h, 0AAh
mask        db 0
mask_bad    db 0
bad_wrote   db 0
bad_read    db 0
start_tick  dw 0
rate_start  dd 0

        kmd_library
