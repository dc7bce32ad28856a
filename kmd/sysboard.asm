; SYSBOARD.KMD - the system board's port 61h and its NMI logic. Bits 3-0 read back as written;
; the refresh request toggle (bit 4) changes at the rate timer 1 gives it (every 15 us); timer 2
; through its gate (bit 0): with the gate off its count stands, with it on it counts down and
; its output (bit 5) rises at the end of the count, and in mode 3 its square wave shows; the
; speaker (bit 1) stays off throughout. Then, with the NMI masked (port 70h bit 7) and both
; checks enabled (bits 2 and 3 clear), all of base memory is read: a parity check (bit 7) or an
; I/O channel check (bit 6) latched on the way is found by its address. For the first one found
; the NMI must come once it is let through, never while it is masked, and not with its check
; disabled. Port 61h, timer 2 and the NMI are left as the BIOS leaves them.
        bits 16
        org 0
%include "kmd.inc"

TESTNUM         equ 14
PORT_B          equ 61h
B_GATE2         equ 01h
B_SPEAKER       equ 02h
B_PARITY_OFF    equ 04h
B_CHANNEL_OFF   equ 08h
B_REFRESH       equ 10h
B_OUT2          equ 20h
B_CHANNEL       equ 40h
B_PARITY        equ 80h
NMI_OFF         equ 8Dh                 ; port 70h: NMI masked, register D selected
NMI_ON          equ 0Dh
WAIT_TICKS      equ 3                   ; a bound on each wait: 110 ms at least
TOGGLES         equ 64                  ; refresh toggles timed
REFRESH_CLOCKS  equ 64 * 18             ; timer 1's count of 18: one toggle each 15.1 us
REFRESH_LOW     equ REFRESH_CLOCKS * 3 / 4
REFRESH_HIGH    equ REFRESH_CLOCKS * 5 / 4
T2_COUNT        equ 2000                ; timer 2's one-shot: 1.68 ms
T2_LOW          equ T2_COUNT - 100
T2_HIGH         equ T2_COUNT + 300
STAND_CLOCKS    equ 600                 ; how long the count must stand with the gate off
CHUNK_WORDS     equ 4000h               ; base memory is read 32 KB at a time
CHUNK_PARAS     equ 800h
MAX_LISTED      equ 4

start:  kmd_enter
        kmd_dispatch identify, run, interrogate

identify:
        kmd_identify TESTNUM, desc
interrogate:
        kmd_return RESULT_OK

run:    sti
        in al, PORT_B
        and al, 0Fh
        mov [old_b], al
        call check_readback
        call check_refresh
        call check_timer2
        call put_timer2_back
        call check_parity
        mov al, [old_b]
        and al, ~(B_PARITY_OFF | B_CHANNEL_OFF)
        out PORT_B, al
        kmd_finish desc

; --- port 61h ------------------------------------------------------------------------------

; check_readback: bits 3-0 keep each pattern (the speaker data stays off).
check_readback:
        mov si, b_patterns
.one:   lodsb
        cmp al, 0FFh
        je .ret
        mov ah, al
        out PORT_B, al
        jmp short $+2
        in al, PORT_B
        and al, 0Fh
        cmp al, ah
        je .one
        mov [got], al
        mov [want], ah
        mov si, t_readback
        call kmd_error
        mov al, [want]
        call kmd_hex8
        mov si, t_readback2
        call kmd_put
        mov al, [got]
        call kmd_hex8
        mov si, t_endh
        call kmd_put
.ret:   xor al, al
        out PORT_B, al
        ret

; check_refresh: bit 4 changes; TOGGLES changes take about TOGGLES refresh periods by timer 0
; (not judged when this processor is too slow to see every one). A time out of bounds is taken
; again and told only then: a host that once held the machine up makes no error.
check_refresh:
        call kmd_wait_begin
        in al, PORT_B
        and al, B_REFRESH
        mov ah, al
.first: in al, PORT_B
        and al, B_REFRESH
        cmp al, ah
        jne .rate
        push ax
        mov ax, WAIT_TICKS
        call kmd_wait_over
        pop ax
        jnc .first
        mov si, t_refresh
        jmp kmd_error
.rate:  call time_refresh
        jc .ret
        call refresh_ok
        jnc .ret
        call time_refresh
        jc .ret
        call refresh_ok
        jnc .ret
        mov [clocks], bx
        mov si, t_refresh_rate
        call kmd_error
        mov ax, [clocks]
        call kmd_dec
        mov si, t_refresh_rate2
        jmp kmd_put
.ret:   ret

; refresh_ok: CF unless BX clocks are about TOGGLES refresh periods.
refresh_ok:
        cmp bx, REFRESH_LOW
        jb .bad
        cmp bx, REFRESH_HIGH
        ja .bad
        clc
        ret
.bad:   stc
        ret

; time_refresh: BX = the clocks of timer 0 that TOGGLES changes of bit 4 take; CF when this
; processor read the port fewer than three times a toggle (it cannot see each one).
time_refresh:
        in al, PORT_B
        and al, B_REFRESH
        mov ah, al
        pushf
        cli
        call kmd_timer_count
        mov [t0], ax
        xor bx, bx                      ; the reads (toggles come every 15 us, as just seen)
        mov cx, TOGGLES
.poll:  inc bx
        jz .slow
        in al, PORT_B
        and al, B_REFRESH
        cmp al, ah
        je .poll
        mov ah, al
        loop .poll
        call kmd_timer_count
        popf
        cmp bx, TOGGLES * 3
        jb .unmeasured
        mov bx, [t0]
        sub bx, ax
        shr bx, 1                       ; timer 0 counts down by two
        clc
        ret
.slow:  popf
.unmeasured:
        stc
        ret

; --- timer 2 -------------------------------------------------------------------------------

; read2: AX = timer 2's count, latched.
read2:  pushf
        cli
        mov al, 80h
        out 43h, al
        jmp short $+2
        in al, 42h
        mov ah, al
        jmp short $+2
        in al, 42h
        xchg al, ah
        popf
        ret

; wait_clocks: about AX clocks of the 8254 (timer 0 counts down by two each), bounded.
wait_clocks:
        push ax
        push bx
        mov bx, ax
        shl bx, 1
        call kmd_timer_count
        mov [w0], ax
        call kmd_wait_begin
.poll:  call kmd_timer_count
        neg ax
        add ax, [w0]
        cmp ax, bx
        jae .ret
        mov ax, WAIT_TICKS
        call kmd_wait_over
        jnc .poll
.ret:   pop bx
        pop ax
        ret

; check_timer2: mode 0 with T2_COUNT, gate off: the count stands and the output stays low; gate
; on: the output rises after T2_COUNT clocks (timed twice when the first is out of bounds, as
; the refresh is); then mode 3 with the gate on: a square wave.
check_timer2:
        call load_one_shot
        call read2
        mov [count_a], ax
        mov ax, STAND_CLOCKS
        call wait_clocks
        call read2
        mov [count_b], ax
        cmp ax, [count_a]
        je .held
        mov si, t_gate_high
        call kmd_error
        mov ax, [count_a]
        call kmd_hex16
        mov si, t_then
        call kmd_put
        mov ax, [count_b]
        call kmd_hex16
        mov si, t_endh_paren
        jmp kmd_put                     ; the rest would only repeat it
.held:  in al, PORT_B
        test al, B_OUT2
        jz .go
        mov si, t_out2_early
        call kmd_error
.go:    call time_one_shot
        jc .never
        call one_shot_ok
        jnc .square
        call load_one_shot
        call time_one_shot
        jc .never
        call one_shot_ok
        jnc .square
        mov [clocks], bx
        mov si, t_t2_time
        call kmd_error
        mov ax, [clocks]
        call kmd_dec
        mov si, t_t2_time2
        call kmd_put
.square:
        mov al, 0B6h                    ; mode 3: 1193 clocks, 1 kHz, while the gate is on
        out 43h, al
        mov ax, 1193
        out 42h, al
        mov al, ah
        out 42h, al
        call kmd_wait_begin
        in al, PORT_B
        and al, B_OUT2
        mov ah, al
.wave:  in al, PORT_B                   ; half a period is 500 us
        and al, B_OUT2
        cmp al, ah
        jne .ret
        push ax
        mov ax, WAIT_TICKS
        call kmd_wait_over
        pop ax
        jnc .wave
        mov si, t_square
        call kmd_error
.ret:   ret
.never: mov si, t_gate_low
        jmp kmd_error

; load_one_shot: the gate off (and the speaker), timer 2 in mode 0 with T2_COUNT, loaded.
load_one_shot:
        xor al, al
        out PORT_B, al
        mov al, 0B0h                    ; timer 2, low then high byte, mode 0
        out 43h, al
        mov ax, T2_COUNT
        out 42h, al
        mov al, ah
        out 42h, al
        mov ax, 10
        jmp wait_clocks                 ; the count is loaded at the next clock

; time_one_shot: the gate on; BX = timer 0's clocks until timer 2's output rose. CF when it
; never did.
time_one_shot:
        pushf
        cli
        call kmd_timer_count
        mov [t0], ax
        mov al, B_GATE2
        out PORT_B, al
        call kmd_wait_begin
.rise:  in al, PORT_B
        test al, B_OUT2
        jnz .rose
        mov ax, WAIT_TICKS
        call kmd_wait_over
        jnc .rise
        popf
        stc
        ret
.rose:  call kmd_timer_count
        popf
        mov bx, [t0]
        sub bx, ax
        shr bx, 1
        clc
        ret

; one_shot_ok: CF unless BX clocks are about T2_COUNT.
one_shot_ok:
        cmp bx, T2_LOW
        jb .bad
        cmp bx, T2_HIGH
        ja .bad
        clc
        ret
.bad:   stc
        ret

; put_timer2_back: the gate off and timer 2 as the BIOS leaves it (mode 3, the beep's tone).
put_timer2_back:
        xor al, al
        out PORT_B, al
        mov al, 0B6h
        out 43h, al
        mov al, 33h
        out 42h, al
        mov al, 05h
        out 42h, al
        ret

; --- parity and the NMI --------------------------------------------------------------------

; clear_checks: both checks reset and enabled again (timer 2's gate and the speaker off).
clear_checks:
        push ax
        mov al, B_PARITY_OFF | B_CHANNEL_OFF
        out PORT_B, al
        xor al, al
        out PORT_B, al
        pop ax
        ret

; check_parity: base memory read 32 KB at a time with the NMI masked; a block that latches a
; check is read again a byte at a time to find where.
check_parity:
        mov word [found], 0
        mov al, NMI_OFF
        out 70h, al
        call clear_checks
        int 12h
        cmp ax, 640
        jbe .size
        mov ax, 640
.size:  mov cl, 6
        shl ax, cl
        mov [top_seg], ax
        xor bx, bx                      ; the block's segment
.block: cmp bx, [top_seg]
        jae .nmi
        push ds
        mov ds, bx
        xor si, si
        mov cx, CHUNK_WORDS
        rep lodsw
        pop ds
        in al, PORT_B
        test al, B_PARITY | B_CHANNEL
        jz .next
        call clear_checks
        call find_in_block
.next:  add bx, CHUNK_PARAS
        jmp .block
.nmi:   cmp word [found], MAX_LISTED
        jbe .nmi2
        mov si, t_more
        call kmd_error
        mov ax, [found]
        sub ax, MAX_LISTED
        call kmd_dec
        mov si, t_more2
        call kmd_put
.nmi2:  cmp word [found], 0
        je .done
        call check_nmi
.done:  call clear_checks
        mov al, NMI_ON
        out 70h, al
        ret

; find_in_block: each byte of the 32 KB block at segment BX whose reading latches a check.
find_in_block:
        push bx
        push ds
        mov ds, bx
        xor si, si
        mov cx, CHUNK_WORDS * 2
.byte:  lodsb
        in al, PORT_B
        test al, B_PARITY | B_CHANNEL
        jnz .hit
.on:    loop .byte
        pop ds
        pop bx
        ret
.hit:   pop ds                          ; back to our own data for the report
        push ds
        mov [latched], al
        call clear_checks
        mov [hit_seg], bx
        mov ax, si
        dec ax
        mov [hit_off], ax
        inc word [cs:found]
        cmp word [cs:found], 1
        jne .list
        mov [first_seg], bx             ; the one the NMI is tried with
        mov [first_off], ax
        mov al, [latched]
        mov [first_bits], al
.list:  cmp word [found], MAX_LISTED
        ja .skip
        push si
        push cx
        mov si, t_parity
        call kmd_error
        call say_address
        mov si, t_parity_bit7
        test byte [latched], B_PARITY
        jnz .which
        mov si, t_parity_bit6
.which: call kmd_put
        pop cx
        pop si
.skip:  pop ds
        push ds
        mov ds, bx
        jmp .on

; say_address: the physical address [hit_seg]:[hit_off] as five hexadecimal digits.
say_address:
        push ax
        push cx
        push dx
        mov ax, [hit_seg]
        mov dx, ax
        mov cl, 4
        shl ax, cl
        mov cl, 12
        shr dx, cl
        add ax, [hit_off]
        adc dx, 0
        push ax
        mov ax, dx
        mov cx, 1
        call kmd_hex
        pop ax
        call kmd_hex16
        pop dx
        pop cx
        pop ax
        ret

; check_nmi: with the first error found: masked, reading it raises no NMI; with its check
; disabled, nothing is latched; let through, its NMI comes, once.
check_nmi:
        mov ax, [first_seg]
        mov [hit_seg], ax
        mov ax, [first_off]
        mov [hit_off], ax
        mov byte [nmi_count], 0
        xor ax, ax
        mov es, ax
        cli
        mov ax, [es:2 * 4]
        mov [old_nmi], ax
        mov ax, [es:2 * 4 + 2]
        mov [old_nmi + 2], ax
        mov word [es:2 * 4], nmi_handler
        mov [es:2 * 4 + 2], cs
        sti
        mov es, [first_seg]
        mov di, [first_off]
        call clear_checks               ; masked
        mov al, [es:di]
        call settle
        cmp byte [nmi_count], 0
        je .disabled
        mov si, t_nmi_masked
        call kmd_error
        mov byte [nmi_count], 0
.disabled:
        mov ah, B_PARITY_OFF            ; its check disabled
        mov bl, B_PARITY
        test byte [first_bits], B_PARITY
        jnz .off
        mov ah, B_CHANNEL_OFF
        mov bl, B_CHANNEL
.off:   mov al, ah
        out PORT_B, al
        mov al, [es:di]
        in al, PORT_B
        test al, bl
        jz .through
        mov si, t_cannot_disable
        call kmd_error
        mov al, ah
        call kmd_hex8
        mov si, t_cannot_disable2
        call kmd_put
.through:
        call clear_checks
        mov al, NMI_ON
        out 70h, al
        mov al, [es:di]
        call settle
        mov al, NMI_OFF
        out 70h, al
        cmp byte [nmi_count], 1
        je .back
        mov si, t_no_nmi
        call kmd_error
        call say_address
        mov si, t_no_nmi2
        call kmd_put
.back:  xor ax, ax
        mov es, ax
        cli
        mov ax, [old_nmi]
        mov [es:2 * 4], ax
        mov ax, [old_nmi + 2]
        mov [es:2 * 4 + 2], ax
        sti
        push ds
        pop es
        ret

; settle: a few instructions, after any of which an NMI would be taken (a window of
; instructions, not a wait for time).
settle: push cx
        mov cx, 16
.wait:  loop .wait
        pop cx
        ret

; nmi_handler: counts the NMI and resets the checks that raised it.
nmi_handler:
        push ax
        inc byte [cs:nmi_count]
        mov al, B_PARITY_OFF | B_CHANNEL_OFF
        out PORT_B, al
        xor al, al
        out PORT_B, al
        pop ax
        iret

; --- texts and data ------------------------------------------------------------------------

desc    db "SYSTEM BOARD: REFRESH, TIMER 2 GATE, PARITY, NMI", 0
t_endh  db "H", 13, 10, 0
t_endh_paren db "H)", 13, 10, 0
t_readback db "SYSTEM CONTROL PORT 61H: WROTE ", 0
t_readback2 db "H, BITS 3-0 READ ", 0
t_refresh db "MEMORY REFRESH: PORT 61H BIT 4 DOES NOT TOGGLE: NO REFRESH REQUESTS FROM TIMER 1", 13, 10, 0
t_refresh_rate db "MEMORY REFRESH: 64 TOGGLES OF PORT 61H BIT 4 TOOK ", 0
t_refresh_rate2 db " TIMER CLOCKS, EXPECTED ABOUT 1152 (ONE EVERY 15 MICROSECONDS)", 13, 10, 0
t_gate_high db "TIMER 2 GATE (PORT 61H BIT 0): WITH THE GATE OFF TIMER 2 STILL COUNTS (", 0
t_then  db "H, THEN ", 0
t_gate_low db "TIMER 2 GATE (PORT 61H BIT 0): WITH THE GATE ON TIMER 2 DOES NOT COUNT: "
        db "ITS OUTPUT (PORT 61H BIT 5) NEVER ROSE", 13, 10, 0
t_out2_early db "TIMER 2 OUTPUT (PORT 61H BIT 5) IS HIGH BEFORE ITS COUNT (MODE 0)", 13, 10, 0
t_t2_time db "TIMER 2 OUTPUT (PORT 61H BIT 5) ROSE AFTER ", 0
t_t2_time2 db " CLOCKS, EXPECTED 2000", 13, 10, 0
t_square db "TIMER 2 SQUARE WAVE (MODE 3): PORT 61H BIT 5 DOES NOT CHANGE", 13, 10, 0
t_parity db "PARITY ERROR AT ", 0
t_parity_bit7 db "H: PORT 61H BIT 7 (SYSTEM BOARD MEMORY PARITY CHECK) LATCHED ON READING IT", 13, 10, 0
t_parity_bit6 db "H: PORT 61H BIT 6 (I/O CHANNEL CHECK) LATCHED ON READING IT", 13, 10, 0
t_more  db "PARITY ERRORS: ", 0
t_more2 db " MORE BYTES NOT LISTED", 13, 10, 0
t_nmi_masked db "NMI: CAME WHILE MASKED (PORT 70H BIT 7 SET)", 13, 10, 0
t_cannot_disable db "PARITY CHECK: STILL LATCHED WITH IT DISABLED (PORT 61H WRITTEN ", 0
t_cannot_disable2 db "H)", 13, 10, 0
t_no_nmi db "NMI: THE PARITY ERROR AT ", 0
t_no_nmi2 db "H DID NOT RAISE THE NMI WITH PORT 70H BIT 7 CLEAR", 13, 10, 0

b_patterns db 00h, 04h, 08h, 0Ch, 01h, 05h, 0FFh

old_nmi dd 0
t0      dw 0
w0      dw 0
clocks  dw 0
count_a dw 0
count_b dw 0
top_seg dw 0
found   dw 0
hit_seg dw 0
hit_off dw 0
first_seg dw 0
first_off dw 0
old_b   db 0
got     db 0
want    db 0
latched db 0
first_bits db 0
nmi_count db 0

        kmd_library
